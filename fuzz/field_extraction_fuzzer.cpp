// Field extraction over arbitrary message bytes never reads outside the
// message, and a value it finds is a quote-free text taken from the message.
#include "channel/command_names.h"
#include "channel/field_extraction.h"

#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    // The reader hands on the body with a NUL after it, and the frame length.
    const std::string message(reinterpret_cast<const char*>(data), size);
    for (const char* key : {"JSONCommand", "id", "version", "data"}) {
        const auto value = ExtractField(message.c_str(), static_cast<int32_t>(size), key);
        if (!value) continue;
        if (value->find('"') != std::string::npos) std::abort();
        if (message.find(*value) == std::string::npos) std::abort();
    }
    RecognizeCommand(message.c_str(), static_cast<int32_t>(size));
    return 0;
}
