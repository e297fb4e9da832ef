/*
 * Keeps entries_ in insertion order and uses index_ to find a name's position in it; nothing is
 * erased, so positions stay correct. Adding a new name may reallocate entries_ and invalidate
 * earlier results of FindVTX9.
 */
#include "src/catalog/category_map.h"

CategoryMapVTX9::ItemsVTX9& CategoryMapVTX9::SetVTX9(std::string name, ItemsVTX9 items) {
    // Copies the name into index_, so it can still be moved below.
    auto [it, added] = index_.try_emplace(name, entries_.size());
    if (!added) {
        return entries_[it->second].second = std::move(items);
    }
    return entries_.emplace_back(std::move(name), std::move(items)).second;
}

CategoryMapVTX9::ItemsVTX9* CategoryMapVTX9::FindVTX9(std::string_view name) {
    auto it = index_.find(std::string(name));
    return it == index_.end() ? nullptr : &entries_[it->second].second;
}

const CategoryMapVTX9::ItemsVTX9* CategoryMapVTX9::FindVTX9(std::string_view name) const {
    auto it = index_.find(std::string(name));
    return it == index_.end() ? nullptr : &entries_[it->second].second;
}
