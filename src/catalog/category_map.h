// The categories of a catalog: names to item lists, in the order the document lists them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "src/catalog/main_data.h"

class CategoryMapVTX9 {
  public:
    using ItemsVTX9 = std::vector<MainDataVTX9>;
    using EntryVTX9 = std::pair<std::string, ItemsVTX9>;

    // A new name goes last; a name already present keeps its place and gets these items.
    ItemsVTX9& SetVTX9(std::string name, ItemsVTX9 items);
    // Exact (ordinal, case-sensitive) lookup; null when absent.
    ItemsVTX9* FindVTX9(std::string_view name);
    const ItemsVTX9* FindVTX9(std::string_view name) const;

    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    auto begin() { return entries_.begin(); }
    auto end() { return entries_.end(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

  private:
    std::vector<EntryVTX9> entries_;
    std::unordered_map<std::string, size_t> index_;
};
