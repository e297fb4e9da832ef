/*
 * Checks the content.json and guide.json of a folder, with the pictures and mod files the catalog
 * names, and reports errors and warnings. Text first goes through ReadRoot, where TreeBuilder
 * keeps each member in document order, so that duplicates can be seen. ReadContentCatalog and
 * ReadGuide turn that tree into typed readings with error lists and never touch the disk. Checker
 * ties this together: it finds the documents, runs the readers, resolves each named path with
 * ResolveInFolder and then looks into the file's bytes. CheckAppFolder is the way in to the folder
 * check.
 */
#include "catalog_check.h"

#include <png.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>

#include <nlohmann/json.hpp>

#include "app_folder.h"

namespace contentserver {
namespace fs = std::filesystem;

namespace {

// ---- A JSON tree that keeps every member in document order, duplicates included ----

struct JsonMember;

// Only the field that fits `kind` is filled. Numbers keep no value, since the readers here only
// need to know that a number stood there. `flag` stays false for a null, which ReadItem relies on.
struct JsonValue {
    enum class Kind { Null, Boolean, Number, String, Array, Object };
    Kind kind = Kind::Null;
    bool flag = false;
    std::string text;  // a string's value
    std::vector<JsonValue> elements;
    std::vector<JsonMember> members;
};

struct JsonMember {
    std::string key;
    JsonValue value;
};

const char* KindName(JsonValue::Kind kind) {
    switch (kind) {
        case JsonValue::Kind::Null:
            return "null";
        case JsonValue::Kind::Boolean:
            return "a boolean";
        case JsonValue::Kind::Number:
            return "a number";
        case JsonValue::Kind::String:
            return "a string";
        case JsonValue::Kind::Array:
            return "an array";
        case JsonValue::Kind::Object:
            return "an object";
    }
    return "a value";
}

// Receives the parser's events and builds the tree; returning false from an event stops the parse.
// Containers are pushed on stack_ when they start and popped when they end. For {"a":[1]}: the
// object becomes the root and is pushed, key() appends member "a" with a null value, the array
// replaces that null and is pushed, the 1 is appended to its elements, and two pops empty the
// stack.
class TreeBuilder : public nlohmann::json_sax<nlohmann::json> {
  public:
    bool null() override { return Add(JsonValue{}); }
    bool boolean(bool value) override {
        JsonValue v;
        v.kind = JsonValue::Kind::Boolean;
        v.flag = value;
        return Add(std::move(v));
    }
    bool number_integer(number_integer_t) override { return Number(); }
    bool number_unsigned(number_unsigned_t) override { return Number(); }
    // The literal as written tells the cases apart: 12.0 and 1e30 hold a '.' or an 'e' and count
    // as numbers, while 18446744073709551616, one above the largest unsigned 64-bit value, holds
    // neither and stops the parse.
    bool number_float(number_float_t, const string_t& literal) override {
        // An integer literal too large for 64 bits arrives here; the app's reader refuses it.
        if (literal.find_first_of(".eE") == std::string::npos) {
            error = "the integer " + literal + " does not fit in 64 bits";
            return false;
        }
        return Number();
    }
    bool string(string_t& value) override {
        JsonValue v;
        v.kind = JsonValue::Kind::String;
        v.text = std::move(value);
        return Add(std::move(v));
    }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override {
        JsonValue v;
        v.kind = JsonValue::Kind::Object;
        return Open(std::move(v));
    }
    // Appends without looking for an equal key, which is how duplicates survive. The null value is
    // a placeholder that Place overwrites with the next event.
    bool key(string_t& name) override {
        stack_.back()->members.push_back({std::move(name), JsonValue{}});
        return true;
    }
    bool end_object() override {
        stack_.pop_back();
        return true;
    }
    bool start_array(std::size_t) override {
        JsonValue v;
        v.kind = JsonValue::Kind::Array;
        return Open(std::move(v));
    }
    bool end_array() override {
        stack_.pop_back();
        return true;
    }
    // The library's messages begin with a tag such as "[json.exception.parse_error.101] ";
    // everything through the first "] " is cut so that the user sees only the text after it.
    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::detail::exception& e) override {
        std::string message = e.what();
        if (const auto close = message.find("] "); close != std::string::npos) {
            message.erase(0, close + 2);
        }
        error = message + " (near byte " + std::to_string(position) + ")";
        return false;
    }

    JsonValue root;
    std::string error;

  private:
    bool Number() {
        JsonValue v;
        v.kind = JsonValue::Kind::Number;
        return Add(std::move(v));
    }
    // Puts a value where the document has it: as the root when nothing is open, at the end of the
    // open array, or into the member key() has just added. The returned address lies inside the
    // tree, so Open can push it and later events fill the container in place.
    JsonValue* Place(JsonValue value) {
        if (stack_.empty()) {
            root = std::move(value);
            return &root;
        }
        JsonValue& parent = *stack_.back();
        if (parent.kind == JsonValue::Kind::Array) {
            parent.elements.push_back(std::move(value));
            return &parent.elements.back();
        }
        parent.members.back().value = std::move(value);
        return &parent.members.back().value;
    }
    bool Add(JsonValue value) {
        Place(std::move(value));
        return true;
    }
    bool Open(JsonValue value) {
        // The stack holds the containers already open, so the 1024th nested one is still accepted
        // and the 1025th is refused.
        if (stack_.size() >= kMaxDepth) {
            error = "it nests arrays and objects deeper than " + std::to_string(kMaxDepth) +
                    " levels, more than the app reads";
            return false;
        }
        stack_.push_back(Place(std::move(value)));
        return true;
    }
    // The app's reader refuses deeper documents.
    static constexpr std::size_t kMaxDepth = 1024;
    // Pointers stay valid: a container is only appended to while it is the innermost open one.
    std::vector<JsonValue*> stack_;
};

bool IsBlank(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

// The root object, none for a blank text or null; `error` says why the text is refused otherwise.
std::optional<JsonValue> ReadRoot(std::string_view text, std::string& error) {
    // Blank text, and a literal null further down, return none with `error` left empty. Every
    // refusal sets `error`, so callers tell "nothing there" from "refused" by that alone.
    if (IsBlank(text)) {
        return std::nullopt;
    }
    // The JSON library skips a byte-order mark by itself, so without this test such a file would
    // be accepted here.
    if (text.starts_with("\xef\xbb\xbf")) {
        error = "it starts with a byte-order mark, which the app refuses; save it as UTF-8 without one";
        return std::nullopt;
    }
    // The JSON library would take a NUL byte for the end of the text; the app's reader refuses it.
    if (text.find('\0') != std::string_view::npos) {
        error = "it is not valid JSON: it holds a NUL byte";
        return std::nullopt;
    }
    TreeBuilder builder;
    if (!nlohmann::json::sax_parse(text, &builder)) {
        error =
            "it is not valid JSON: " + (builder.error.empty() ? std::string("unreadable") : builder.error);
        return std::nullopt;
    }
    if (builder.root.kind == JsonValue::Kind::Null) {
        return std::nullopt;
    }
    if (builder.root.kind != JsonValue::Kind::Object) {
        error = std::string("it must be a JSON object, not ") + KindName(builder.root.kind);
        return std::nullopt;
    }
    return std::move(builder.root);
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    auto lower = [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// The index of the listed key that `name` stands for: an exact match first, then one ignoring case.
int MatchKey(std::string_view name, std::initializer_list<std::string_view> keys) {
    // Two passes, so that an exact match later in the list wins over a case-only match earlier in
    // it. With ReadItem's keys, "New" finds nothing in the first pass and gives index 4 in the
    // second; an unlisted name gives -1.
    int index = 0;
    for (std::string_view key : keys) {
        if (name == key) {
            return index;
        }
        ++index;
    }
    index = 0;
    for (std::string_view key : keys) {
        if (EqualsIgnoringAsciiCase(name, key)) {
            return index;
        }
        ++index;
    }
    return -1;
}

// Makes names from the documents fit for a one-line message: quotes and backslashes get a
// backslash, and control bytes become hex, so a line feed prints as \x0a. Bytes from 0x80 up pass
// unchanged, which keeps UTF-8 text readable.
std::string Quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// `index` counts from 0 and is shown from 1: an untitled item at index 0 is called "item 1 (no
// title)".
std::string ItemName(std::string_view category, const CatalogItem& item, std::size_t index) {
    return "category " + Quoted(category) + ", " +
           (item.title ? "item " + Quoted(*item.title) : "item " + std::to_string(index + 1) + " (no title)");
}

// The null findings are kept as flags, not reported at once, because a later category of the same
// name may replace this one. Only the flags of the list that survives become errors in
// ReadContentCatalog. Errors about wrong kinds go out directly and stay even when the list is
// replaced.
struct PendingCategory {
    CatalogCategory category;
    bool isNull = false;
    bool hasNullItem = false;
};

// Members are applied in document order, so the last of several equal keys wins: a string followed
// by a null ends up unset. A value of the wrong kind adds an error and leaves the field as it was.
// Unlisted keys are ignored.
void ReadItem(const JsonValue& object, CatalogItem& item, const std::string& where,
              std::vector<std::string>& errors) {
    for (const auto& [key, value] : object.members) {
        // The position in this list is the index used below, so the list, kKeys and `fields` must
        // keep the same order.
        const int index = MatchKey(key, {"x98alg1_", "r49", "r5h7l79mhj", "7rg89xwj7", "new"});
        if (index < 0) {
            continue;
        }
        static constexpr const char* kKeys[] = {"x98alg1_", "r49", "r5h7l79mhj", "7rg89xwj7", "new"};
        if (index == 4) {
            // A null reads as false, because a null JsonValue keeps its default flag.
            if (value.kind == JsonValue::Kind::Boolean || value.kind == JsonValue::Kind::Null) {
                item.isNew = value.flag;
            } else {
                errors.push_back(where + ": \"new\" must be true or false, not " + KindName(value.kind));
            }
            continue;
        }
        // Only four entries, for indexes 0 to 3. Index 4 has to leave the loop body above, or it
        // would reach past the end.
        std::optional<std::string>* fields[] = {&item.title, &item.description, &item.picture, &item.mod};
        if (value.kind == JsonValue::Kind::String) {
            *fields[index] = value.text;
        } else if (value.kind == JsonValue::Kind::Null) {
            fields[index]->reset();
        } else {
            errors.push_back(where + ": \"" + kKeys[index] + "\" must be a string, not " +
                             KindName(value.kind));
        }
    }
}

// Gives one entry for each distinct name, compared exactly, so "Maps" and "maps" are two
// categories. For "A":[x], "B":[], "A":[y] the result is A with y, then B, and the A with x goes
// to `dropped`.
std::vector<PendingCategory> ReadCategories(const JsonValue& object, std::vector<std::string>& errors,
                                            std::vector<CatalogCategory>& dropped) {
    std::vector<PendingCategory> pending;
    for (const auto& [name, value] : object.members) {
        PendingCategory read;
        read.category.name = name;
        if (value.kind == JsonValue::Kind::Null) {
            read.isNull = true;
        } else if (value.kind != JsonValue::Kind::Array) {
            errors.push_back("category " + Quoted(name) + " must be an array of items, not " +
                             KindName(value.kind));
        } else {
            // Counts each element, including nulls and those of the wrong kind, which add no item.
            // The number in a message is therefore the position in the document, which the size of
            // `items` would not give.
            std::size_t index = 0;
            for (const JsonValue& element : value.elements) {
                if (element.kind == JsonValue::Kind::Object) {
                    // The item joins the list before it is read, so one with errors in its fields
                    // is still kept and its other fields can be checked later.
                    CatalogItem& item = read.category.items.emplace_back();
                    ReadItem(element, item,
                             "category " + Quoted(name) + ", item " + std::to_string(index + 1), errors);
                } else if (element.kind == JsonValue::Kind::Null) {
                    read.hasNullItem = true;
                } else {
                    errors.push_back("category " + Quoted(name) + ", item " + std::to_string(index + 1) +
                                     " must be an object, not " + KindName(element.kind));
                }
                ++index;
            }
        }
        const auto same = std::find_if(pending.begin(), pending.end(),
                                       [&](const PendingCategory& p) { return p.category.name == name; });
        if (same == pending.end()) {
            pending.push_back(std::move(read));
        } else {
            // The earlier list has to be moved out before the next line overwrites its place. If
            // the earlier value was null or not an array, it arrives in `dropped` with no items.
            dropped.push_back(std::move(same->category));
            *same = std::move(read);  // the first place, the last items
        }
    }
    return pending;
}

}  // namespace

// Errors do not empty the result: what could be read is returned beside them, so a caller can go
// on checking the good items. Only an unusable root, or the lack of a category object, ends the
// reading early.
ContentCatalogReading ReadContentCatalog(std::string_view text) {
    ContentCatalogReading reading;
    std::string error;
    const std::optional<JsonValue> root = ReadRoot(text, error);
    if (!root) {
        reading.errors.push_back(error.empty() ? "it is empty or null; it must be a JSON object with the "
                                                 "member \"fgly23hy\""
                                               : error);
        return reading;
    }
    std::optional<std::vector<PendingCategory>> pending;
    for (const auto& [key, value] : root->members) {
        if (MatchKey(key, {"fgly23hy"}) != 0) {
            continue;
        }
        // The last of several "fgly23hy" members decides, so a null after an object takes the
        // categories away again, while a value of the wrong kind only adds an error.
        if (value.kind == JsonValue::Kind::Null) {
            pending.reset();
        } else if (value.kind != JsonValue::Kind::Object) {
            reading.errors.push_back(std::string("\"fgly23hy\" must be an object that maps category names to "
                                                 "item arrays, not ") +
                                     KindName(value.kind));
        } else {
            // A second object replaces the first as a whole. Lists dropped within the first must
            // go with it, or they would be reported against categories that no longer count.
            reading.dropped.clear();
            pending = ReadCategories(value, reading.errors, reading.dropped);
        }
    }
    // An empty object passes this test: it gives an empty list, not none, and so a catalog without
    // categories and without an error.
    if (!pending) {
        reading.errors.push_back("it has no categories: \"fgly23hy\" is missing or null");
        return reading;
    }
    for (PendingCategory& category : *pending) {
        // A null category is reported but still added below with no items, so the result keeps its
        // name and place.
        if (category.isNull) {
            reading.errors.push_back("category " + Quoted(category.category.name) +
                                     " is null; give it an array of items (an empty array for none)");
        }
        if (category.hasNullItem) {
            reading.errors.push_back("category " + Quoted(category.category.name) +
                                     " holds a null item; remove it or give it an object");
        }
        reading.categories.push_back(std::move(category.category));
    }
    return reading;
}

// Blank text or null is no error here, unlike in ReadContentCatalog: `present` stays false and the
// caller decides what that means. It becomes true as soon as the root is an object, whatever the
// object holds.
GuideReading ReadGuide(std::string_view text) {
    GuideReading reading;
    std::string error;
    const std::optional<JsonValue> root = ReadRoot(text, error);
    if (!root) {
        if (!error.empty()) {
            reading.errors.push_back(error);
        }
        return reading;
    }
    reading.present = true;
    for (const auto& [key, value] : root->members) {
        if (MatchKey(key, {"texts_list"}) != 0) {
            continue;
        }
        // As with the catalog, the last usable "texts_list" decides: a null clears an earlier
        // array, and a later array replaces it whole. A value of another kind is reported and
        // leaves the earlier one standing.
        if (value.kind == JsonValue::Kind::Null) {
            reading.texts.reset();
            continue;
        }
        if (value.kind != JsonValue::Kind::Array) {
            reading.errors.push_back(std::string("\"texts_list\" must be an array of strings, not ") +
                                     KindName(value.kind));
            continue;
        }
        std::vector<std::optional<std::string>> texts;
        for (const JsonValue& entry : value.elements) {
            if (entry.kind == JsonValue::Kind::String) {
                texts.emplace_back(entry.text);
            } else if (entry.kind == JsonValue::Kind::Null) {
                texts.emplace_back(std::nullopt);
            } else {
                // Each entry before this one added exactly one element to `texts`, so its size
                // plus one is the position in the document. The empty entry added below keeps that
                // true for the entries after it.
                reading.errors.push_back("entry " + std::to_string(texts.size() + 1) +
                                         " of \"texts_list\" must be a string, not " + KindName(entry.kind));
                texts.emplace_back(std::nullopt);
            }
        }
        reading.texts = std::move(texts);
    }
    return reading;
}

namespace {

// ---- The files the documents name ----

// The app's limits for a picture's texture.
constexpr int kMaxSide = 16384;
// 67108864 pixels: a 16384 x 4096 picture is exactly at the limit, and one more row is refused
// although both sides are within kMaxSide.
constexpr std::uint64_t kMaxPixels = 64ull * 1024 * 1024;

// Reads to the end of the stream without asking for the size first. An empty file gives an empty
// string, while none means that it could not be opened.
std::optional<std::string> ReadBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// An empty result means no problem, here and in the other picture checks. The text is a predicate
// without a subject, because CheckPicture puts the picture's name before it. Sizes of zero or less
// are caught before the casts, so the product is computed in 64 bits from positive values and
// cannot wrap.
std::string SizeProblem(int width, int height) {
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide ||
        static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > kMaxPixels) {
        return "is " + std::to_string(width) + " x " + std::to_string(height) +
               " pixels, more than the app shows (at most 16384 a side, 64 megapixels in all); export it "
               "smaller";
    }
    return {};
}

// Works in the order header, size, pixels. The size is judged before the pixel buffer exists, so a
// tiny file that claims huge dimensions costs no memory. The full decode that follows finds damage
// behind a good header. The early returns free the image themselves; after a successful finish the
// library has already cleaned up.
std::string PngProblem(const std::string& bytes) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        std::string problem = std::string("does not decode as PNG: ") + image.message;
        png_image_free(&image);
        return problem;
    }
    if (std::string size = SizeProblem(static_cast<int>(image.width), static_cast<int>(image.height));
        !size.empty()) {
        png_image_free(&image);
        return size;
    }
    // Set after the header is read, because that call fills `format` from the file. PNG_IMAGE_SIZE
    // depends on it: with RGBA it is 4 bytes a pixel, so at most 256 MiB at the pixel limit.
    image.format = PNG_FORMAT_RGBA;
    std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        std::string problem = std::string("does not decode as PNG: ") + image.message;
        png_image_free(&image);
        return problem;
    }
    return {};
}

std::string JpegProblem(const std::string& bytes) {
    // The unique_ptr runs tjDestroy on each way out, including the early returns, and skips it
    // when the decoder did not start.
    const std::unique_ptr<void, int (*)(tjhandle)> tj(tjInitDecompress(), tjDestroy);
    if (!tj) {
        return "cannot be checked: the JPEG decoder did not start";
    }
    auto* data = reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data()));
    const auto size = static_cast<unsigned long>(bytes.size());
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(tj.get(), data, size, &width, &height, &subsampling, &colorspace) != 0) {
        return std::string("does not decode as JPEG: ") + tjGetErrorStr2(tj.get());
    }
    // Has to come before the buffer below is allocated, since width and height are whatever the
    // header claims.
    if (std::string problem = SizeProblem(width, height); !problem.empty()) {
        return problem;
    }
    // Four bytes a pixel for TJPF_RGBA. The 0 passed as pitch below means rows without padding,
    // width * 4 bytes each, which is exactly what this buffer holds.
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    // The app takes a decoder warning (a cut or corrupt file) for a failure, so this does too.
    if (tjDecompress2(tj.get(), data, size, pixels.data(), width, 0, height, TJPF_RGBA, TJFLAG_ACCURATEDCT) !=
        0) {
        return std::string("does not decode as JPEG: ") + tjGetErrorStr2(tj.get());
    }
    return {};
}

// The first bytes choose the decoder, not the file's extension, so a PNG saved as "a.jpg" is
// decoded as PNG. Each size test stands before the bytes are looked at, so short files fall
// through to the last line.
std::string PictureProblem(const std::string& bytes) {
    static constexpr unsigned char kPng[8] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
    if (bytes.size() >= sizeof kPng && std::memcmp(bytes.data(), kPng, sizeof kPng) == 0) {
        return PngProblem(bytes);
    }
    if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xff &&
        static_cast<unsigned char>(bytes[1]) == 0xd8 && static_cast<unsigned char>(bytes[2]) == 0xff) {
        return JpegProblem(bytes);
    }
    return bytes.empty() ? "is empty, not a PNG or JPEG picture" : "is neither a PNG nor a JPEG picture";
}

std::string Lower(std::string text) {
    for (char& c : text) {
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return text;
}

// The game's packs, add-ons, worlds and templates are zip archives under their own extensions.
bool ExtensionSaysZip(const std::string& path) {
    // Only the last extension counts, in any letter case: "maps/City.MCWORLD" says zip,
    // "pack.zip.txt" does not.
    const std::string extension = Lower(fs::path(path).extension().string());
    return extension == ".zip" || extension == ".mcpack" || extension == ".mcaddon" ||
           extension == ".mcworld" || extension == ".mctemplate";
}

// A local file header first (or the end record of an empty archive), and the end record within the
// last 64 KiB and 22 bytes. Reads only the two ends: mods may be large. None when the file cannot be read.
std::optional<bool> IsZip(const fs::path& file) {
    constexpr std::size_t kEndRecord = 22;
    constexpr std::size_t kTail = kEndRecord + 65535;
    std::ifstream in(file, std::ios::binary);
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(file, ec);
    if (!in || ec) {
        return std::nullopt;
    }
    // Nothing this short can hold an end record. Past this point the file also has the four bytes
    // read into `head`.
    if (size < kEndRecord) {
        return false;
    }
    std::string head(4, '\0');
    in.read(head.data(), 4);
    // A 100000-byte file has its last 65557 bytes read, from offset 34443. A file shorter than
    // that is read whole, so `tail` then overlaps `head`.
    const std::size_t tailSize = static_cast<std::size_t>(std::min<std::uintmax_t>(size, kTail));
    std::string tail(tailSize, '\0');
    in.seekg(static_cast<std::streamoff>(size - tailSize));
    in.read(tail.data(), static_cast<std::streamsize>(tailSize));
    // One test covers both reads and the seek, because a stream that has failed stays failed and
    // later calls on it do nothing.
    if (!in) {
        return std::nullopt;
    }
    const bool starts =
        head == std::string_view("PK\x03\x04", 4) || head == std::string_view("PK\x05\x06", 4);
    // The search runs from the back, since the record sits at the end and earlier data could hold
    // the same four bytes by chance. The record must also fit: in an empty 22-byte archive it is
    // found at 0, and 0 + 22 is just within the tail.
    const std::size_t end = tail.rfind(std::string_view("PK\x05\x06", 4));
    return starts && end != std::string::npos && end + kEndRecord <= tail.size();
}

// "packs/a.mcpack" gives "a.mcpack", a path without '/' gives itself, and one that ends in '/'
// gives an empty name, which PathProblem reports for mods.
std::string FileNameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Why the app refuses `path`, or no file can have it, before any file is looked at. Quotes,
// backslashes, control characters and non-ASCII text are no reason: the app escapes them in the
// download request's header.
std::optional<std::string> PathProblem(const std::string& path, bool isMod) {
    if (path.empty()) {
        return "is empty";
    }
    if (path.find('\0') != std::string::npos) {
        return "holds a NUL character, which no file name can hold";
    }
    if (path.front() == '/') {
        return "starts with '/'; write it relative to the app folder";
    }
    // Looks at whole segments, so "a..b" passes while "a/../b" does not. Empty segments are no
    // problem either: "a//b" passes, and ResolveInFolder skips them in the same way.
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        end = end == std::string::npos ? path.size() : end;
        const std::string_view segment = std::string_view(path).substr(start, end - start);
        if (segment == "..") {
            return "has a \"..\" segment, which would leave the app folder";
        }
        if (segment == ".") {
            return "has a \".\" segment, which the storage service does not resolve";
        }
        start = end + 1;
    }
    // The two kinds part here: a picture path may hold no backslash anywhere, while for a mod it
    // matters only after the last '/'. As a mod path, "a\b/c.zip" passes and "a/b\c.zip" is
    // refused.
    if (!isMod) {
        if (path.find('\\') != std::string::npos) {
            return "holds a backslash, which the app refuses in a picture path";
        }
        return std::nullopt;
    }
    // Only the file name of a mod path becomes a file on the phone.
    const std::string name = FileNameOf(path);
    if (name.empty()) {
        return "ends with '/', so it names no file to download";
    }
    if (name.find('\\') != std::string::npos) {
        return "has a backslash in its file name, which the app refuses to save the download under";
    }
    return std::nullopt;
}

// Collects findings over one run. Run must set root_ before anything else, since Document and
// Locate pass it to ResolveInFolder, which needs a canonical root. Run also moves findings_ out
// when it returns, so an object serves a single run.
class Checker {
  public:
    explicit Checker(const fs::path& folder) : folder_(folder) {}

    std::vector<Finding> Run() {
        std::error_code ec;
        root_ = fs::canonical(folder_, ec);
        if (ec || !fs::is_directory(root_, ec)) {
            Error(folder_.string() + ": not a folder");
            return std::move(findings_);
        }
        // The two documents are checked independently: a missing or broken content.json does not
        // keep guide.json from being checked.
        CheckContent();
        CheckGuide();
        return std::move(findings_);
    }

  private:
    void Error(std::string text) { findings_.push_back({Finding::Level::Error, std::move(text)}); }
    void Warning(std::string text) { findings_.push_back({Finding::Level::Warning, std::move(text)}); }

    // Returns the document's bytes. None comes back only after an error has been added, so the
    // callers just stop without a message of their own.
    std::optional<std::string> Document(const char* name) {
        const ResolvedPath resolved = ResolveInFolder(root_, std::string("/") + name);
        if (resolved.kind != ResolvedPath::Kind::File) {
            Error(std::string(name) + ": not found in the folder; the app cannot start without it");
            return std::nullopt;
        }
        // ResolveInFolder ignores letter case by default, so "Content.json" on disk is found for
        // "content.json". pathDisplay then reads "/Content.json" and the difference becomes a
        // warning. The substr takes off the leading '/'.
        if (resolved.pathDisplay != std::string("/") + name) {
            Warning(std::string(name) + ": the file on disk is called " +
                    Quoted(resolved.pathDisplay.substr(1)) + "; the letter case differs");
        }
        std::optional<std::string> bytes = ReadBytes(resolved.file);
        if (!bytes) {
            Error(std::string(name) + ": cannot be read");
        }
        return bytes;
    }

    // The file `path` names in the folder, or none after reporting why there is none.
    std::optional<fs::path> Locate(const std::string& where, const char* what, const std::string& path,
                                   bool isMod) {
        const std::string subject = where + ": " + what + " " + Quoted(path);
        // Runs before the lookup, because ResolveInFolder answers "..", "." or a NUL with a bare
        // NotFound. Here the user gets the actual reason.
        if (const auto problem = PathProblem(path, isMod)) {
            Error(subject + " " + *problem);
            return std::nullopt;
        }
        // Tests that follow keep Folder apart from NotFound, so that a path naming a directory is
        // not reported as missing.
        const ResolvedPath resolved = ResolveInFolder(root_, "/" + path);
        if (resolved.kind == ResolvedPath::Kind::Folder) {
            Error(subject + " is a folder, not a file");
            return std::nullopt;
        }
        if (resolved.kind != ResolvedPath::Kind::File) {
            Error(subject + " does not exist in the folder");
            return std::nullopt;
        }
        // Rebuilds the path in the form pathDisplay has, one '/' before each segment and empty
        // segments left out. "img//a.png" becomes "/img/a.png", so after this only a difference in
        // letter case can trigger the warning; comparing `path` directly would also flag the
        // doubled slash.
        std::string asWritten;
        for (std::size_t start = 0; start <= path.size();) {
            std::size_t end = path.find('/', start);
            end = end == std::string::npos ? path.size() : end;
            if (end > start) {
                asWritten += "/" + path.substr(start, end - start);
            }
            start = end + 1;
        }
        if (resolved.pathDisplay != asWritten) {
            Warning(subject + ": the file on disk is " + Quoted(resolved.pathDisplay.substr(1)) +
                    "; the letter case differs (the storage service matches it anyway, other copies of "
                    "the folder may not)");
        }
        return resolved.file;
    }

    // Locate has already reported any trouble with the path, so none means there is nothing more
    // to say. Otherwise the whole file is loaded and decoded, since a look at the header alone
    // would miss a cut picture.
    void CheckPicture(const std::string& where, const std::string& path) {
        const std::optional<fs::path> file = Locate(where, "picture", path, false);
        if (!file) {
            return;
        }
        const std::optional<std::string> bytes = ReadBytes(*file);
        if (!bytes) {
            Error(where + ": picture " + Quoted(path) + " cannot be read");
        } else if (const std::string problem = PictureProblem(*bytes); !problem.empty()) {
            Error(where + ": picture " + Quoted(path) + " " + problem);
        }
    }

    // Each mod file has to exist, but the content is examined only when the extension promises a
    // zip archive. The extension comes from `path` as written in the catalog, not from the name on
    // disk.
    void CheckMod(const std::string& where, const std::string& path) {
        const std::optional<fs::path> file = Locate(where, "mod file", path, true);
        if (!file || !ExtensionSaysZip(path)) {
            return;
        }
        const std::optional<bool> zip = IsZip(*file);
        if (!zip) {
            Error(where + ": mod file " + Quoted(path) + " cannot be read");
        } else if (!*zip) {
            Error(where + ": mod file " + Quoted(path) + " is not a zip archive, although its extension " +
                  fs::path(path).extension().string() + " says it is one");
        }
    }

    void CheckContent() {
        const std::optional<std::string> text = Document("content.json");
        if (!text) {
            return;
        }
        const ContentCatalogReading reading = ReadContentCatalog(*text);
        // Reading errors do not end the check: the categories that could be read are still walked
        // below, so one run reports as much as possible.
        for (const std::string& error : reading.errors) {
            Error("content.json: " + error);
        }
        // These lists were replaced by a later category of the same name. Their items are named in
        // the warning because they appear nowhere else in the findings, and their files are not
        // checked.
        for (const CatalogCategory& category : reading.dropped) {
            std::string names;
            for (std::size_t i = 0; i < category.items.size(); ++i) {
                const CatalogItem& item = category.items[i];
                names += (i == 0 ? "" : ", ") +
                         (item.title ? Quoted(*item.title) : "item " + std::to_string(i + 1) + " (no title)");
            }
            Warning("content.json: category " + Quoted(category.name) +
                    " stands twice; the app keeps the last list and drops the earlier one" +
                    (names.empty() ? std::string(" (it was empty)") : ": " + names));
        }
        // Groups the items by the last part of their mod path, each with its display name and full
        // path. "packs/a/map.zip" and "packs/b/map.zip" both land under "map.zip". The map is
        // sorted, so the warnings come out in name order on each run.
        std::map<std::string, std::vector<std::pair<std::string, std::string>>> byFileName;
        for (const CatalogCategory& category : reading.categories) {
            for (std::size_t i = 0; i < category.items.size(); ++i) {
                const CatalogItem& item = category.items[i];
                const std::string where = "content.json: " + ItemName(category.name, item, i);
                // Only an absent or null picture is a warning. An empty string counts as given,
                // goes to CheckPicture and comes back as an error from PathProblem; the mod below
                // works the same way.
                if (!item.picture) {
                    Warning(where + ": has no picture (\"r5h7l79mhj\")");
                } else {
                    CheckPicture(where, *item.picture);
                }
                if (!item.mod) {
                    Warning(where + ": has no mod file (\"7rg89xwj7\"); its download cannot work");
                } else {
                    CheckMod(where, *item.mod);
                    // Recorded even when CheckMod has just reported an error, since a clash of
                    // names depends on the catalog's text and not on the file.
                    byFileName[FileNameOf(*item.mod)].emplace_back(ItemName(category.name, item, i),
                                                                   *item.mod);
                }
            }
        }
        for (const auto& [name, items] : byFileName) {
            // An empty name comes from a path that is empty or ends in '/'. Locate has already
            // reported those, so grouping them would only add a false clash.
            if (items.size() < 2 || name.empty()) {
                continue;
            }
            std::string list;
            for (const auto& [item, path] : items) {
                list += (list.empty() ? "" : "; ") + item + " (" + Quoted(path) + ")";
            }
            Warning("content.json: " + std::to_string(items.size()) + " mod files share the file name " +
                    Quoted(name) +
                    ", which the app stores as one file, so only the first download lands: " + list);
        }
    }

    void CheckGuide() {
        const std::optional<std::string> text = Document("guide.json");
        if (!text) {
            return;
        }
        const GuideReading reading = ReadGuide(*text);
        for (const std::string& error : reading.errors) {
            Error("guide.json: " + error);
        }
        // A "texts_list" of the wrong kind leaves the texts unset, so going on could add a warning
        // that there are no texts on top of the error that explains it.
        if (!reading.errors.empty()) {
            return;
        }
        if (!reading.present) {
            Warning("guide.json: it is empty or null, so the app has no guide page");
        } else if (!reading.texts || reading.texts->empty()) {
            Warning("guide.json: \"texts_list\" holds no texts; the guide page shows its first as the title");
        }
    }

    fs::path folder_;
    fs::path root_;
    std::vector<Finding> findings_;
};

}  // namespace

// A folder that does not exist or is not a directory comes back as a single error finding, because
// Run uses the error-code forms of the filesystem calls for that test.
std::vector<Finding> CheckAppFolder(const fs::path& folder) {
    return Checker(folder).Run();
}

}  // namespace contentserver
