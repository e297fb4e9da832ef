/*
 * Turns the catalog text into a ContentDataVTX9 in two passes. DeserializeObjectVTX9 parses the
 * text and finds the categories member, MapCategories and MapItem copy its values into
 * PendingCategory records, and only then are nulls refused, picture records built and the
 * categories moved into the map. A wrong JSON type throws at once during the first pass, whereas a
 * null category or item is only noted, because a later duplicate may still replace it.
 */
#include "src/catalog/content_data.h"

#include <cstddef>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "src/catalog/json_document.h"

namespace {

using CatalogJsonVTX9::MatchKeyVTX9;
using CatalogJsonVTX9::QuotedVTX9;
using CatalogJsonVTX9::TypeNameVTX9;
using simdjson::dom::element;
using simdjson::dom::element_type;

constexpr std::string_view kDocument = "the content catalog";
constexpr std::string_view kCategoriesKey = "fgly23hy";

// A category as mapped, before the null checks that follow mapping.
struct PendingCategory {
    std::string name;
    CategoryMapVTX9::ItemsVTX9 items;
    bool isNull = false;
    // Position in the document's array; items leaves nulls out, so its own indexes can be lower.
    std::optional<size_t> firstNullItem;
};

std::string Where(std::string_view category, size_t item) {
    return "item " + std::to_string(item) + " (counting from 0) of category " + QuotedVTX9(category);
}

[[noreturn]] void WrongType(std::string_view key, std::string_view where, const char* wanted, element value) {
    throw CatalogFormatError(std::string(kDocument) + ": \"" + std::string(key) + "\" of " +
                             std::string(where) + " must be " + wanted + ", not " +
                             TypeNameVTX9(value.type()) + "; fix it in the app folder's catalog");
}

void SetText(std::optional<std::string>& property, std::string_view key, element value,
             std::string_view category, size_t item) {
    std::string_view text;
    // simdjson's get returns an error code that is zero on success, so the negation means the
    // value is a string; emplace then copies it out of the parser's memory.
    if (!value.get(text)) {
        property.emplace(text);
    } else if (value.is_null()) {
        // Clears a value set by an earlier duplicate: "r49": "x" followed by "r49": null ends with
        // none.
        property.reset();
    } else {
        WrongType(key, Where(category, item), "a string", value);
    }
}

void MapItem(simdjson::dom::object object, MainDataVTX9& data, std::string_view category, size_t item) {
    for (auto field : object) {
        // The result is the position in this list, so the keys and the case numbers must change
        // together.
        switch (MatchKeyVTX9(field.key, {"x98alg1_", "r49", "r5h7l79mhj", "7rg89xwj7", "new"})) {
            case 0:
                SetText(data.NameVTX9, "x98alg1_", field.value, category, item);
                break;
            case 1:
                SetText(data.DescriptionVTX9, "r49", field.value, category, item);
                break;
            case 2:
                SetText(data.ImgPathVTX9, "r5h7l79mhj", field.value, category, item);
                break;
            case 3:
                SetText(data.SourcePathVTX9, "7rg89xwj7", field.value, category, item);
                break;
            case 4: {
                bool flag = false;
                if (!field.value.get(flag)) {
                    data.IsNewVTX9 = flag;
                } else if (field.value.is_null()) {
                    data.IsNewVTX9 = false;
                } else {
                    WrongType("new", Where(category, item), "true or false", field.value);
                }
                break;
            }
            default:
                break;  // not part of the format
        }
    }
}

// One "fgly23hy" value; a later one replaces an earlier one as a whole.
std::vector<PendingCategory> MapCategories(simdjson::dom::object categories) {
    std::vector<PendingCategory> pending;
    // Keys point at the parser's strings and not at the names in pending, which move when that
    // vector grows; the parser in DeserializeObjectVTX9 outlives this map.
    std::unordered_map<std::string_view, size_t> byName;  // views into the parser's strings
    for (auto field : categories) {
        PendingCategory mapped;
        mapped.name = std::string(field.key);
        if (field.value.is_null()) {
            mapped.isNull = true;
        } else {
            simdjson::dom::array array;
            if (field.value.get(array)) {
                throw CatalogFormatError(std::string(kDocument) + ": category " + QuotedVTX9(field.key) +
                                         " must be an array of items, not " +
                                         TypeNameVTX9(field.value.type()));
            }
            mapped.items.reserve(array.size());
            size_t index = 0;
            // index counts nulls too: for [{}, null, {}] items gets two entries, firstNullItem
            // becomes 1, and a wrong type in the last object is reported for item 2.
            for (element value : array) {
                simdjson::dom::object object;
                if (!value.get(object)) {
                    MapItem(object, mapped.items.emplace_back(), field.key, index);
                } else if (value.is_null()) {
                    if (!mapped.firstNullItem) {
                        mapped.firstNullItem = index;
                    }
                } else {
                    throw CatalogFormatError(std::string(kDocument) + ": " + Where(field.key, index) +
                                             " must be an object, not " + TypeNameVTX9(value.type()));
                }
                ++index;
            }
        }
        auto [it, added] = byName.try_emplace(field.key, pending.size());
        if (added) {
            pending.push_back(std::move(mapped));
        } else {
            // For categories A, B, A, the third is written over pending[0], giving A, B with the
            // last A's items. Replacing the whole record also drops its null marks, so "A": null
            // followed by "A": [] is accepted.
            pending[it->second] = std::move(mapped);  // first place, last items
        }
    }
    return pending;
}

}  // namespace

ContentDataVTX9 ContentDataVTX9::DeserializeObjectVTX9(const std::string& jsonVTX9) {
    // Owns the memory behind root and the views taken from it, so it must stay alive until mapping
    // ends; the result holds copies.
    simdjson::dom::parser parser;
    std::optional<simdjson::dom::object> root =
        CatalogJsonVTX9::ParseRootObjectVTX9(parser, jsonVTX9, kDocument);
    if (!root) {
        throw CatalogFormatError(std::string(kDocument) +
                                 " is empty or null; it must be a JSON object with the member \"fgly23hy\"");
    }
    std::optional<std::vector<PendingCategory>> pending;
    for (auto field : *root) {
        if (MatchKeyVTX9(field.key, {kCategoriesKey}) != 0) {
            continue;
        }
        if (field.value.is_null()) {
            // A null after an object discards that object's categories and ends in the error
            // below; a null before one does no harm.
            pending.reset();
            continue;
        }
        simdjson::dom::object categories;
        if (field.value.get(categories)) {
            throw CatalogFormatError(std::string(kDocument) +
                                     ": \"fgly23hy\" must be an object that maps category names to item "
                                     "arrays, not " +
                                     TypeNameVTX9(field.value.type()));
        }
        pending = MapCategories(categories);
    }
    if (!pending) {
        throw CatalogFormatError(std::string(kDocument) +
                                 " has no categories: add the member \"fgly23hy\" as an object that maps "
                                 "category names to item arrays (it is missing or null)");
    }
    ContentDataVTX9 result;
    CategoryMapVTX9& map = result.AllDataCategoriesVTX9.emplace();
    for (PendingCategory& category : *pending) {
        if (category.isNull) {
            throw CatalogFormatError(std::string(kDocument) + ": category " + QuotedVTX9(category.name) +
                                     " is null; give it an array of items (an empty array for none)");
        }
        if (category.firstNullItem) {
            throw CatalogFormatError(std::string(kDocument) + ": " +
                                     Where(category.name, *category.firstNullItem) +
                                     " is null; remove it or give it an object");
        }
        for (MainDataVTX9& item : category.items) {
            // Waits until here because the picture record takes ImgPathVTX9, which a repeated key
            // can change while MapItem runs, and because records can be built only once per item.
            item.InitVTX9();
        }
        // Moving the vector hands over its storage, so the items and their new picture records
        // keep their addresses.
        map.SetVTX9(std::move(category.name), std::move(category.items));
    }
    return result;
}
