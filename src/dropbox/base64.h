// Base64 with the standard alphabet and padding, as HTTP Basic credentials use it.
#pragma once

#include <string>
#include <string_view>

namespace Plugins::Scripts::Dropbox {

std::string Base64Encode(std::string_view bytes);

}  // namespace Plugins::Scripts::Dropbox
