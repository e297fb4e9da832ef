/*
 * Checks how the two JSON documents of the application, the content catalog and the guide, are
 * mapped to records or refused with CatalogFormatError. Each has a table of documents, and one
 * parameterized test runs every row: a good document is flattened into a short string and compared
 * as a whole, while a bad one must give an error with the expected words and the document's name.
 * The two differ on purpose in how they treat empty input, which is an error for the catalog and
 * no record for the guide. Two further tests cover name lookup, stable addresses and the setup of
 * a single item.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/catalog/catalog.h"

namespace {

using GuideVTX9::GuidesModelVTX9;
using testing::HasSubstr;
using namespace std::string_literals;

// Shows a missing text as "~", so that it can be told from an empty one, which shows as nothing.
std::string Show(const std::optional<std::string>& text) {
    return text ? *text : "~";
}

// "Name:[{title|description|picture|source|new|pictures}...] ..." for a whole catalog.
std::string Describe(const ContentDataVTX9& content) {
    // Reads the categories and each item's picture list without checking that they exist, so the
    // content must come from a successful mapping. An item that never went through InitVTX9() has
    // no picture list to read.
    std::string out;
    for (const auto& [name, items] : *content.AllDataCategoriesVTX9) {
        // Puts a space before each category except the first; no categories at all give an empty
        // string.
        out += out.empty() ? "" : " ";
        out += name + ":[";
        for (const MainDataVTX9& item : items) {
            out += "{" + Show(item.NameVTX9) + "|" + Show(item.DescriptionVTX9) + "|" +
                   Show(item.ImgPathVTX9) + "|" + Show(item.SourcePathVTX9) + "|" +
                   (item.IsNewVTX9 ? "new" : "old") + "|pics";
            // Prints the picture records separately from the item's own path, which shows that the
            // record took that path over. An item with picture "p.png" ends in "pics:p.png", one
            // without a picture in "pics:~".
            for (const auto& picture : *item.ImagesDataVTX9()) {
                out += ":" + Show(picture.PicturePathVTX9);
            }
            out += "}";
        }
        out += "]";
    }
    return out;
}

// One document with its expected outcome. Rows leave out the last member when the mapping should
// succeed.
struct CatalogCase {
    const char* name;
    std::string document;
    // The catalog as Describe() shows it, or the text the error message contains.
    std::string expected;
    bool fails = false;
};

// Tables print as their case names.
void PrintTo(const CatalogCase& c, std::ostream* os) {
    *os << c.name;
}

// Wraps the categories in the root object, so that a row holds only what it tests: Catalog("")
// gives a root with an empty category object. Rows about the root itself write out the full
// document.
std::string Catalog(const std::string& categories) {
    return R"({"fgly23hy": {)" + categories + "}}";
}

// The first group maps, the second is refused. A repeated category keeps its place but takes the
// later items: "A" with item 1, "B", then "A" with items 2 and 3 shows A with 2 and 3 before B.
// Null categories are judged only after everything is mapped, so a null followed by an array is
// fine, and a wrong type further on is reported first. Keys ignore letter case, but category names
// do not. Texts with a NUL byte are built as std::string, by the s suffix or by appending, because
// a plain literal would be cut there.
const std::vector<CatalogCase> kCatalogCases = {
    {"categories keep document order, not sorted", Catalog(R"("C": [], "A": [], "B": [])"), "C:[] A:[] B:[]"},
    {"an empty category object gives no categories", Catalog(""), ""},
    {"every listed key of an item",
     Catalog(R"("Mobs": [{"x98alg1_": "Dragons", "r49": "Tame one", "r5h7l79mhj": "images/d.png",
                          "7rg89xwj7": "mods/d.mcaddon", "new": true}])"),
     "Mobs:[{Dragons|Tame one|images/d.png|mods/d.mcaddon|new|pics:images/d.png}]"},
    {"an item with only a title has one picture record without a path",
     Catalog(R"("A": [{"x98alg1_": "T"}])"), "A:[{T|~|~|~|old|pics:~}]"},
    {"an empty item object", Catalog(R"("A": [{}])"), "A:[{~|~|~|~|old|pics:~}]"},
    {"unknown members are ignored at every level",
     R"({"v": 2, "fgly23hy": {"A": [{"x98alg1_": "T", "rating": 5, "extra": {"fgly23hy": {}}}]}, "z": [1]})",
     "A:[{T|~|~|~|old|pics:~}]"},
    {"keys match ignoring letter case",
     Catalog(R"("A": [{"X98ALG1_": "T", "New": true, "R5H7l79MHJ": "p.png"}])"),
     "A:[{T|~|p.png|~|new|pics:p.png}]"},
    {"the root key matches ignoring letter case too", R"({"FGLY23HY": {"A": []}})", "A:[]"},
    {"a key given twice takes its last value, whatever its spelling",
     Catalog(R"("A": [{"x98alg1_": "first", "new": true, "X98alg1_": "last", "NEW": false}])"),
     "A:[{last|~|~|~|old|pics:~}]"},
    {"a category named twice stays at its first place with its last items",
     Catalog(R"("A": [{"x98alg1_": "1"}], "B": [], "A": [{"x98alg1_": "2"}, {"x98alg1_": "3"}])"),
     "A:[{2|~|~|~|old|pics:~}{3|~|~|~|old|pics:~}] B:[]"},
    {"a null category given again with items is no longer null", Catalog(R"("A": null, "A": [])"), "A:[]"},
    {"category names are compared exactly", Catalog(R"("maps": [], "Maps": [], "Maps ": [])"),
     "maps:[] Maps:[] Maps :[]"},
    {"category names keep escapes, non-ASCII text and NUL", Catalog(R"("Сады \"🌻\"\u0000x": [])"),
     "Сады \"🌻\"\0x:[]"s},
    {"null for a text is none and for the flag false",
     Catalog(R"("A": [{"x98alg1_": null, "r49": null, "new": null}])"), "A:[{~|~|~|~|old|pics:~}]"},
    {"a later \"fgly23hy\" replaces an earlier one", R"({"fgly23hy": {"A": []}, "fgly23hy": {"B": []}})",
     "B:[]"},
    {"white space after the root is fine", Catalog(R"("A": [])") + " \n\t\r", "A:[]"},
    {"picture paths are taken unchanged", Catalog(R"("A": [{"r5h7l79mhj": "/images/../a b.png"}])"),
     "A:[{~|~|/images/../a b.png|~|old|pics:/images/../a b.png}]"},

    {"an empty text", "", "is empty or null", true},
    {"only white space", " \r\n\t ", "is empty or null", true},
    {"the literal null", " null ", "is empty or null", true},
    {"an HTML error page", "<html><body>502 Bad Gateway</body></html>", "is not valid JSON", true},
    {"a plain-text error body", "Error in call to API function", "is not valid JSON", true},
    {"a byte-order mark before the object", "\xEF\xBB\xBF" + Catalog(""), "is not valid JSON", true},
    {"a root that is an array", "[]", "must be a JSON object, not an array", true},
    {"a root that is a number", "42", "must be a JSON object, not a number", true},
    {"a root that is a string", "\"fgly23hy\"", "must be a JSON object, not a string", true},
    {"content after the root object", Catalog("") + " {}", "is not valid JSON", true},
    {"a word after the root object", Catalog("") + "x", "is not valid JSON", true},
    {"a NUL byte after the root object", Catalog("") + std::string(1, '\0'), "is not valid JSON", true},
    {"a raw NUL byte inside a string", std::string(R"({"fgly23hy": {"A)") + '\0' + R"(": []}})",
     "is not valid JSON", true},
    {"invalid UTF-8 inside a string", Catalog("\"\xC3\x28\": []"), "is not valid JSON", true},
    {"a truncated document", R"({"fgly23hy": {"A": [{"x98alg1_": "T")", "is not valid JSON", true},
    {"no \"fgly23hy\"", R"({"error_summary": "path/not_found/.."})", "add the member \"fgly23hy\"", true},
    {"\"fgly23hy\" null", R"({"fgly23hy": null})", "(it is missing or null)", true},
    {"\"fgly23hy\" given, then null", R"({"fgly23hy": {}, "fgly23hy": null})", "(it is missing or null)",
     true},
    {"\"fgly23hy\" an array", R"({"fgly23hy": []})", "\"fgly23hy\" must be an object", true},
    {"a null category", Catalog(R"("A": [], "Maps": null)"), "category \"Maps\" is null", true},
    {"a category given, then null", Catalog(R"("A": [], "A": null)"), "category \"A\" is null", true},
    {"a null item", Catalog(R"("Maps": [{}, null])"), "item 1 (counting from 0) of category \"Maps\" is null",
     true},
    {"a category that is an object", Catalog(R"("Maps": {})"),
     "category \"Maps\" must be an array of items, not an object", true},
    {"an item that is a string", Catalog(R"("Maps": ["x"])"), "must be an object, not a string", true},
    {"a number for a text", Catalog(R"("Maps": [{}, {"x98alg1_": 5}])"),
     "\"x98alg1_\" of item 1 (counting from 0) of category \"Maps\" must be a string, not a number", true},
    {"an object for a text", Catalog(R"("A": [{"r49": {}}])"), "\"r49\" of item 0", true},
    {"an array for a path", Catalog(R"("A": [{"7rg89xwj7": ["a"]}])"), "must be a string, not an array",
     true},
    {"a string for the flag", Catalog(R"("A": [{"new": "true"}])"), "\"new\" of item 0", true},
    {"a number for the flag", Catalog(R"("A": [{"new": 1}])"), "must be true or false, not a number", true},
    {"a type error anywhere wins over a null category, as mapping comes first",
     Catalog(R"("A": null, "B": [{"r49": 1}])"), "\"r49\" of item 0 (counting from 0) of category \"B\"",
     true},
    {"control characters in a category name are escaped in the message", Catalog(R"("a\nb": null)"),
     "category \"a\\x0ab\" is null", true},
};

class CatalogMapping : public testing::TestWithParam<CatalogCase> {};

// A row that should fail must throw CatalogFormatError; an exception of another type passes the
// handler and fails the test.
TEST_P(CatalogMapping, GivesTheRecordOrTheError) {
    const CatalogCase& c = GetParam();
    if (c.fails) {
        try {
            ContentDataVTX9::DeserializeObjectVTX9(c.document);
            // Reached only when the mapping returned normally. It records the failure without
            // throwing.
            ADD_FAILURE() << "mapped without an error";
        } catch (const CatalogFormatError& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.expected));
            // Whatever the problem is, the message also has to say which document it concerns.
            EXPECT_THAT(e.what(), HasSubstr("the content catalog"));
        }
    } else {
        ContentDataVTX9 content = ContentDataVTX9::DeserializeObjectVTX9(c.document);
        // Has to stop the test here, since Describe() reads the categories without a check.
        ASSERT_TRUE(content.AllDataCategoriesVTX9.has_value());
        EXPECT_EQ(Describe(content), c.expected);
    }
}

// Turns a row's name into one that GoogleTest accepts, with an underscore for anything but a
// letter or digit: "an empty text" becomes an_empty_text. The results must differ within the
// table, so names that differ only in punctuation will not do.
std::string CaseName(const testing::TestParamInfo<CatalogCase>& info) {
    std::string name;
    for (const char* p = info.param.name; *p; ++p) {
        // The cast keeps bytes above 127 from reaching std::isalnum as negative values, for which
        // it is undefined.
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Documents, CatalogMapping, testing::ValuesIn(kCatalogCases), CaseName);

// Moving the catalog record must carry its items along without relocating them, so that pointers
// to items and to their picture records stay good. A container that kept its items inside the
// moved object would break this.
TEST(CatalogRecords, FindLooksUpNamesExactlyAndItemsKeepTheirAddressesWhenTheRecordMoves) {
    ContentDataVTX9 content = ContentDataVTX9::DeserializeObjectVTX9(
        Catalog(R"("Maps": [{"x98alg1_": "Sky", "r5h7l79mhj": "images/sky.jpg"}], "maps": [])"));
    // This reference points into content, so it is used only before the move below.
    CategoryMapVTX9& map = *content.AllDataCategoriesVTX9;
    ASSERT_NE(map.FindVTX9("Maps"), nullptr);
    // "Maps" and "maps" both exist as separate categories, and neither answers to a third
    // spelling.
    EXPECT_EQ(map.FindVTX9("MAPS"), nullptr);
    // Both addresses are taken before the move, to be compared with those found through the new
    // owner.
    const MainDataVTX9* item = &map.FindVTX9("Maps")->front();
    const auto* picture = &item->ImagesDataVTX9()->front();

    ContentDataVTX9 moved = std::move(content);
    EXPECT_EQ(&moved.AllDataCategoriesVTX9->FindVTX9("Maps")->front(), item);
    EXPECT_EQ(&item->ImagesDataVTX9()->front(), picture);
    EXPECT_EQ(picture->PicturePathVTX9, "images/sky.jpg");
    // Mapping gives the record a path only; no texture is attached to it yet.
    EXPECT_TRUE(picture->RawTextureRefVTX9().IsNone());
}

// The picture list has two stages: absent in a fresh item, then a single record after InitVTX9().
// The call is allowed once for each item, and a second one throws std::logic_error.
TEST(CatalogRecords, AFreshItemHasNoPictureRecordsUntilInit) {
    MainDataVTX9 item;
    EXPECT_FALSE(item.ImagesDataVTX9().has_value());
    item.ImgPathVTX9 = "a.png";
    item.InitVTX9();
    // An assertion that stops the test, because the list is read through an optional. The path was
    // set before the call, the state in which a record with a picture is made.
    ASSERT_EQ(item.ImagesDataVTX9()->size(), 1u);
    EXPECT_THROW(item.InitVTX9(), std::logic_error);
}

// The guide: none for an empty document, a record without texts for any other object.
struct GuideCase {
    const char* name;
    std::string document;
    // "no record", "no texts", the texts joined with "|" (none as "~"), or the error's text.
    std::string expected;
    bool fails = false;
};

// Tables print as their case names.
void PrintTo(const GuideCase& c, std::ostream* os) {
    *os << c.name;
}

// Unlike the catalog, an empty text, white space or null is no error here, and any other object is
// accepted even without the list. An error document from the storage thus gives a record without
// texts, while the catalog refuses the same kind of document. A null list counts as no texts, but
// an empty list is a list and shows as an empty string. The entries "Title", "", null and "Last"
// show as "Title||~|Last": nothing is dropped or reordered, and the empty text stays distinct from
// the null.
const std::vector<GuideCase> kGuideCases = {
    {"an empty text", "", "no record"},
    {"only white space", "\n  \t", "no record"},
    {"the literal null", "null", "no record"},
    {"an object without texts_list", "{}", "no texts"},
    {"a storage error document", R"({"error_summary": "path/not_found/..", "error": {".tag": "path"}})",
     "no texts"},
    {"texts_list null", R"({"texts_list": null})", "no texts"},
    {"an empty list", R"({"texts_list": []})", ""},
    {"title, empty and null paragraphs kept in order", R"({"texts_list": ["Title", "", null, "Last"]})",
     "Title||~|Last"},
    {"the key ignoring letter case, unknown members ignored", R"({"n": 1, "Texts_List": ["a", "b"]})", "a|b"},
    {"a list given twice takes the last", R"({"texts_list": ["a"], "texts_list": ["b"]})", "b"},

    {"plain text", "Error: token expired", "is not valid JSON", true},
    {"an array root", R"(["a"])", "must be a JSON object, not an array", true},
    {"content after the root", "{} []", "is not valid JSON", true},
    {"texts_list a string", R"({"texts_list": "a"})",
     "\"texts_list\" must be an array of strings, not a string", true},
    {"a number in the list", R"({"texts_list": ["a", 2]})",
     "entry 1 (counting from 0) of \"texts_list\" must be a string", true},
};

class GuideMapping : public testing::TestWithParam<GuideCase> {};

// Works like the catalog test, except that a good document has three possible outcomes, which are
// turned into one string before the comparison.
TEST_P(GuideMapping, GivesTheRecordOrTheError) {
    const GuideCase& c = GetParam();
    if (c.fails) {
        try {
            GuidesModelVTX9::DeserializeObjectVTX9(c.document);
            ADD_FAILURE() << "mapped without an error";
        } catch (const CatalogFormatError& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.expected));
            EXPECT_THAT(e.what(), HasSubstr("the guide"));
        }
        // Ends the failing rows here; what follows would map the document again and throw.
        return;
    }
    std::optional<GuidesModelVTX9> guide = GuidesModelVTX9::DeserializeObjectVTX9(c.document);
    std::string shown;
    // The order matters: the record has to exist before its list is looked at, and the list before
    // its entries.
    if (!guide) {
        shown = "no record";
    } else if (!guide->GuidesVTX9()) {
        shown = "no texts";
    } else {
        for (size_t i = 0; i < guide->GuidesVTX9()->size(); ++i) {
            // The separator depends on the index and not on whether the string is still empty, so
            // an empty first text keeps its place: "" and "a" would show as "|a".
            shown += (i ? "|" : "") + Show((*guide->GuidesVTX9())[i]);
        }
    }
    EXPECT_EQ(shown, c.expected);
}

// Does for guide rows what CaseName() does for catalog rows; it is a function of its own because
// the parameter type differs. "a number in the list" becomes a_number_in_the_list.
std::string GuideCaseName(const testing::TestParamInfo<GuideCase>& info) {
    std::string name;
    for (const char* p = info.param.name; *p; ++p) {
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    }
    return name;
}

// The prefix is the same as for the catalog table; the fixture's name keeps the two sets of tests
// apart, as in Documents/GuideMapping.GivesTheRecordOrTheError/plain_text.
INSTANTIATE_TEST_SUITE_P(Documents, GuideMapping, testing::ValuesIn(kGuideCases), GuideCaseName);

}  // namespace
