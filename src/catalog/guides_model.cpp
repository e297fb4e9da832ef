/*
 * Turns the guide text into an optional list of optional texts by walking the root object once. An
 * empty or null document is a valid answer of no guide, while wrong types throw
 * CatalogFormatError. An object without "texts_list" still gives a model, with no list in it.
 */
#include "src/catalog/guides_model.h"

#include <string_view>
#include <utility>

#include "src/catalog/json_document.h"

namespace GuideVTX9 {

namespace {
constexpr std::string_view kDocument = "the guide";
}

std::optional<GuidesModelVTX9> GuidesModelVTX9::DeserializeObjectVTX9(const std::string& jsonVTX9) {
    using CatalogJsonVTX9::TypeNameVTX9;
    simdjson::dom::parser parser;
    std::optional<simdjson::dom::object> root =
        CatalogJsonVTX9::ParseRootObjectVTX9(parser, jsonVTX9, kDocument);
    if (!root) {
        return std::nullopt;
    }
    GuidesModelVTX9 model;
    for (auto field : *root) {
        if (CatalogJsonVTX9::MatchKeyVTX9(field.key, {"texts_list"}) != 0) {
            continue;
        }
        if (field.value.is_null()) {
            // Drops the list of an earlier "texts_list", as the last one counts.
            model._guidesVTX9.reset();
            continue;
        }
        simdjson::dom::array array;
        if (field.value.get(array)) {
            throw CatalogFormatError(std::string(kDocument) +
                                     ": \"texts_list\" must be an array of strings, not " +
                                     TypeNameVTX9(field.value.type()));
        }
        std::vector<std::optional<std::string>> texts;
        texts.reserve(array.size());
        for (simdjson::dom::element value : array) {
            std::string_view text;
            if (!value.get(text)) {
                texts.emplace_back(text);
            } else if (value.is_null()) {
                // Nulls keep their place, so texts.size() is also the document index of the next
                // entry: for ["a", null, 5] the error names entry 2.
                texts.emplace_back(std::nullopt);
            } else {
                throw CatalogFormatError(std::string(kDocument) + ": entry " + std::to_string(texts.size()) +
                                         " (counting from 0) of \"texts_list\" must be a string, not " +
                                         TypeNameVTX9(value.type()));
            }
        }
        model._guidesVTX9 = std::move(texts);
    }
    return model;
}

}  // namespace GuideVTX9
