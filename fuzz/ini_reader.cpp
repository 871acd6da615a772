// Arbitrary bytes as a configuration file: the reader must neither crash nor
// read out of bounds, whatever the lines hold.
#include "client/config.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::istringstream stream(std::string(reinterpret_cast<const char*>(data), size));
    INIParser parser;
    ini_parse_stream(stream, INIParser::_set_item, &parser);
    for (const auto& item : parser.values)
        convert_key(item.second, -1);
    parser.get_bool("client", "music", true);
    return 0;
}
