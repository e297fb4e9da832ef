// The check of an app folder before it is uploaded: the two documents read the way the app reads them,
// and every picture and mod file they name looked up and opened the way the app and the storage service
// would. The reader is the server's own (the server shares no code with the app); the app's tests hold
// both readers to one table of documents.
//
// Plain functions, no state; they read files and never write any.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace contentserver {

struct CatalogItem {
    std::optional<std::string> title;        // "x98alg1_"
    std::optional<std::string> description;  // "r49"
    std::optional<std::string> picture;      // "r5h7l79mhj"
    std::optional<std::string> mod;          // "7rg89xwj7"
    bool isNew = false;                      // "new"

    friend bool operator==(const CatalogItem&, const CatalogItem&) = default;
};

struct CatalogCategory {
    std::string name;
    std::vector<CatalogItem> items;

    friend bool operator==(const CatalogCategory&, const CatalogCategory&) = default;
};

// What the app makes of a content catalog: its categories in the order it shows them, or the reasons it
// stops at start (`errors` not empty). `dropped` holds the earlier lists of category names that stand
// twice, which the app drops without a word.
struct ContentCatalogReading {
    std::vector<std::string> errors;
    std::vector<CatalogCategory> categories;
    std::vector<CatalogCategory> dropped;
};

ContentCatalogReading ReadContentCatalog(std::string_view text);

// What the app makes of a guide: no guide at all (`present` false) for an empty text or null, else the
// texts (none when "texts_list" is missing or null; an entry may be null), or the reasons it stops.
struct GuideReading {
    std::vector<std::string> errors;
    bool present = false;
    std::optional<std::vector<std::optional<std::string>>> texts;
};

GuideReading ReadGuide(std::string_view text);

struct Finding {
    enum class Level { Error, Warning };
    Level level = Level::Error;
    std::string text;  // one line: where (document, category and title) and what is wrong

    friend bool operator==(const Finding&, const Finding&) = default;
};

// Checks `folder`/content.json, `folder`/guide.json and every file they name. Findings come in document
// order; the app would refuse or fail on anything reported as an error.
std::vector<Finding> CheckAppFolder(const std::filesystem::path& folder);

}  // namespace contentserver
