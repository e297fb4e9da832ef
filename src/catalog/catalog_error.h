// The error every catalog and guide mapping failure ends with.
#pragma once

#include <stdexcept>
#include <string>

// A downloaded document that does not have the catalog's or the guide's format. The message names the
// document and the member, and says what the member must hold; it never quotes more of the document
// than a category name.
class CatalogFormatError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};
