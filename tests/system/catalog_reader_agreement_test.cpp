// The catalog check of the content server reads the documents with a reader of its own; here both
// readers, the app's and the check's, read one table of documents and must make the same of each.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "catalog_check.h"
#include "src/catalog/catalog.h"

namespace {

using contentserver::CatalogCategory;
using contentserver::CatalogItem;

// One document for both readers. There is no expected result in it: the readers are measured
// against each other, so a mistake they share goes unnoticed. The name is used unchanged as the
// test's name, so it may hold only letters, digits and underscores and must be unique within its
// suite.
struct Document {
    const char* name;
    std::string text;
};

// Shows just the name in failure output, since some texts hold NUL bytes or thousands of brackets.
void PrintTo(const Document& document, std::ostream* out) {
    *out << document.name;
}

std::string Name(const testing::TestParamInfo<Document>& info) {
    return info.param.name;
}

// The app's reading, in the check's terms; none when the app refuses the document.
std::optional<std::vector<CatalogCategory>> AppReading(const std::string& text) {
    // Whatever std::exception the app's reader throws counts as a refusal; its type and message
    // are not compared.
    try {
        const ContentDataVTX9 data = ContentDataVTX9::DeserializeObjectVTX9(text);
        std::vector<CatalogCategory> categories;
        // Categories are copied into a vector in the order the app iterates them, so the
        // comparison covers their order as well as their contents.
        for (const auto& [name, items] : *data.AllDataCategoriesVTX9) {
            CatalogCategory& category = categories.emplace_back();
            category.name = name;
            for (const MainDataVTX9& item : items) {
                // The values are matched by position: title, description, picture path, file path,
                // new flag. The first four are all text, so two swapped ones would still compile
                // and only show as a disagreement between the readers.
                category.items.push_back(CatalogItem{item.NameVTX9, item.DescriptionVTX9, item.ImgPathVTX9,
                                                     item.SourcePathVTX9, item.IsNewVTX9});
            }
        }
        return categories;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

class ContentCatalogReaders : public testing::TestWithParam<Document> {};

// First asks whether both accept or both refuse the document, and only then compares what they
// read. The check's reader reports refusals in a list of errors, the app's by throwing, which
// AppReading turns into an empty optional.
TEST_P(ContentCatalogReaders, MakeTheSameOfTheDocument) {
    const std::optional<std::vector<CatalogCategory>> app = AppReading(GetParam().text);
    const contentserver::ContentCatalogReading check = contentserver::ReadContentCatalog(GetParam().text);

    // The message is built only when the two sides differ. If the app has a value at that point,
    // errors cannot be empty, so front() has an element to return.
    ASSERT_EQ(app.has_value(), check.errors.empty())
        << (app ? "the app reads it; the check refuses it: " + check.errors.front()
                : std::string("the app refuses it; the check reads it"));
    if (app) {
        EXPECT_EQ(*app, check.categories);
    }
}

// Fills all five members, with four different texts, so that a reader which mixes up two keys
// gives a different item.
const std::string kItem = R"({"x98alg1_": "Castle", "r49": "A siege map", "r5h7l79mhj": "images/c.png",
                               "7rg89xwj7": "mods/c.mcworld", "new": true})";

// Row names such as DuplicateCategoryFirstPlaceLastItems describe a reading, but the test demands
// no more than agreement. Raw literals hand backslash escapes to the JSON reader as written; the
// rows with ordinary literals need the real byte in the text, such as \xff or a bare tab. The NUL
// is appended to a std::string because conversion from a plain literal would stop at it.
INSTANTIATE_TEST_SUITE_P(
    Documents, ContentCatalogReaders,
    testing::Values(
        Document{"OneFullItem", R"({"fgly23hy": {"Maps": [)" + kItem + "]}}"},
        Document{"CategoriesKeepDocumentOrder", R"({"fgly23hy": {"C": [], "A": [{}], "B": []}})"},
        Document{"DuplicateCategoryFirstPlaceLastItems",
                 R"({"fgly23hy": {"A": [{"x98alg1_": "old"}], "B": [], "A": [{"x98alg1_": "new"}]}})"},
        Document{"DuplicateNullCategoryReplacedByAList", R"({"fgly23hy": {"A": null, "A": []}})"},
        Document{"ListReplacedByNull", R"({"fgly23hy": {"A": [], "A": null}})"},
        Document{"KeysIgnoringCase", R"({"FGLY23HY": {"A": [{"X98ALG1_": "t", "New": true, "R49": "d"}]}})"},
        Document{"ExactKeyAndCaseVariantLastWins", R"({"fgly23hy": {"A": [{"new": true, "NEW": false}]}})"},
        Document{"CategoryNamesKeepTheirCase", R"({"fgly23hy": {"maps": [], "Maps": []}})"},
        Document{"LaterCategoriesObjectReplacesEarlier", R"({"fgly23hy": {"A": []}, "fgly23hy": {"B": []}})"},
        Document{"LaterNullCategoriesObject", R"({"fgly23hy": {"A": []}, "fgly23hy": null})"},
        Document{"NullFieldsLeaveThemEmpty",
                 R"({"fgly23hy": {"A": [{"x98alg1_": null, "r5h7l79mhj": null, "new": null}]}})"},
        Document{"UnknownMembersIgnored",
                 R"({"v": 1, "fgly23hy": {"A": [{"rating": 5, "x": [1, {"y": null}]}]}, "z": [1e300]})"},
        Document{"EscapesAndUnicode",
                 R"({"fgly23hy": {"Caf\u00e9 \ud83d\ude00": [{"x98alg1_": "a\"b\\c\n", "r49": "Straße"}]}})"},
        Document{"EmptyCategoriesObject", R"({"fgly23hy": {}})"},
        Document{"WhiteSpaceAround", " \n\t{\"fgly23hy\": {}}\r\n "}, Document{"Empty", ""},
        Document{"OnlyWhiteSpace", " \n "}, Document{"Null", "null"},
        Document{"NoCategories", R"({"other": {}})"}, Document{"NullCategories", R"({"fgly23hy": null})"},
        Document{"CategoriesNotAnObject", R"({"fgly23hy": []})"}, Document{"RootArray", "[]"},
        Document{"RootString", R"("fgly23hy")"}, Document{"HtmlErrorPage", "<html>Not Found</html>"},
        Document{"TrailingContent", R"({"fgly23hy": {}} x)"}, Document{"TwoRoots", R"({"fgly23hy": {}} {})"},
        Document{"NulByteAfterRoot", std::string(R"({"fgly23hy": {}})") + '\0'},
        Document{"InvalidUtf8InAString", "{\"fgly23hy\": {\"A\": [{\"x98alg1_\": \"\xff\"}]}}"},
        Document{"RawControlCharacterInAString", "{\"fgly23hy\": {\"A\": [{\"x98alg1_\": \"a\tb\"}]}}"},
        Document{"NumberOutOfRange", R"({"fgly23hy": {}, "x": 1e999})"},
        Document{"IntegerBeyond64Bits", R"({"fgly23hy": {}, "x": 123456789012345678901234567890})"},
        Document{"NullCategory", R"({"fgly23hy": {"A": null}})"},
        Document{"CategoryNotAnArray", R"({"fgly23hy": {"A": {}}})"},
        Document{"NullItem", R"({"fgly23hy": {"A": [{}, null]}})"},
        Document{"ItemNotAnObject", R"({"fgly23hy": {"A": ["x"]}})"},
        Document{"TitleNotAString", R"({"fgly23hy": {"A": [{"x98alg1_": 5}]}})"},
        Document{"NewAsAString", R"({"fgly23hy": {"A": [{"new": "true"}]}})"},
        Document{"PathAsAnArray", R"({"fgly23hy": {"A": [{"7rg89xwj7": ["a"]}]}})"},
        Document{"ByteOrderMark", "\xef\xbb\xbf{\"fgly23hy\": {\"A\": []}}"},
        // The root object and the arrays in "x": 1024 levels in all, then 1025.
        Document{"NestedAsDeepAsTheAppReads",
                 R"({"fgly23hy": {}, "x": )" + std::string(1023, '[') + std::string(1023, ']') + "}"},
        Document{"NestedOneLevelTooDeep",
                 R"({"fgly23hy": {}, "x": )" + std::string(1024, '[') + std::string(1024, ']') + "}"},
        Document{"NumberThatUnderflows", R"({"fgly23hy": {}, "x": 1e-400})"},
        Document{"LoneSurrogateEscape", R"({"fgly23hy": {"\ud800": []}})"},
        Document{"EscapedNul", R"({"fgly23hy": {"a\u0000b": []}})"},
        Document{"TrailingComma", R"({"fgly23hy": {"A": [],}})"},
        Document{"SingleQuotes", R"({'fgly23hy': {}})"}),
    Name);

// The app's guide reading in the check's terms: none for no guide; throws for a refused one.
std::optional<std::optional<std::vector<std::optional<std::string>>>> AppGuide(const std::string& text) {
    // Three layers of optional keep apart what a guide can lack: the outer one is empty when there
    // is no guide, the middle one when the guide has no list, and an inner one when an entry is
    // null instead of a text. Exceptions are left to the caller, which takes them as a refusal.
    const std::optional<GuideVTX9::GuidesModelVTX9> model =
        GuideVTX9::GuidesModelVTX9::DeserializeObjectVTX9(text);
    if (!model) {
        return std::nullopt;
    }
    // Fills the outer layer even when the model has no list, so "no list" does not collapse into
    // "no guide".
    return model->GuidesVTX9();
}

class GuideReaders : public testing::TestWithParam<Document> {};

// Unlike the catalog, a guide may be absent without being refused, so an empty optional cannot
// stand for a refusal and a separate flag records it. Refusal is compared first, then presence,
// then the texts.
TEST_P(GuideReaders, MakeTheSameOfTheDocument) {
    const contentserver::GuideReading check = contentserver::ReadGuide(GetParam().text);
    bool appRefuses = false;
    std::optional<std::optional<std::vector<std::optional<std::string>>>> app;
    try {
        app = AppGuide(GetParam().text);
    } catch (const std::exception&) {
        appRefuses = true;
    }

    // A failure with no errors means that only the app refused; the message then stays empty,
    // because front() needs an element.
    ASSERT_EQ(appRefuses, !check.errors.empty()) << (check.errors.empty() ? "" : check.errors.front());
    if (!appRefuses) {
        ASSERT_EQ(app.has_value(), check.present);
        if (app) {
            EXPECT_EQ(*app, check.texts);
        }
    }
}

// Several rows differ only in which layer is empty: EmptyList has a list without entries, NoList
// an object without a list, and Null no object at all. NullEntryKept holds a null entry,
// TitleAndParagraphs an empty text, and the two must not be taken for each other.
INSTANTIATE_TEST_SUITE_P(
    Documents, GuideReaders,
    testing::Values(Document{"TitleAndParagraphs", R"({"texts_list": ["Title", "One", "", "Two"]})"},
                    Document{"NullEntryKept", R"({"texts_list": ["Title", null]})"},
                    Document{"KeyIgnoringCase", R"({"Texts_List": ["T"]})"},
                    Document{"LaterListWins", R"({"texts_list": ["a"], "texts_list": ["b"]})"},
                    Document{"LaterNullWins", R"({"texts_list": ["a"], "texts_list": null})"},
                    Document{"EmptyList", R"({"texts_list": []})"}, Document{"NoList", R"({"other": 1})"},
                    Document{"Empty", ""}, Document{"Null", " null "}, Document{"RootArray", R"(["a"])"},
                    Document{"NotJson", "Title\nParagraph"},
                    Document{"ListNotAnArray", R"({"texts_list": "a"})"},
                    Document{"EntryNotAString", R"({"texts_list": ["a", 2]})"},
                    Document{"NumberOutOfRange", R"({"texts_list": [], "n": -1e999})"}),
    Name);

}  // namespace
