/*
 * Gives ZIP method numbers the short names the builder prints, searching a fixed table in order
 * and falling back to "method N", e.g. "method 20".
 */
#include "archive/method_names.h"

namespace {

struct NamedMethod {
    uint16_t method;
    const char* name;
};

const NamedMethod METHOD_NAMES[] = {
    {0, "store"}, {1, "shrink"}, {6, "implode"}, {8, "deflate"}, {9, "deflate64"}, {12, "bzip2"},
    {14, "lzma"}, {93, "zstd"},  {95, "xz"},     {98, "ppmd"},   {99, "aes"},
};

}  // namespace

std::string MethodName(uint16_t method)
{
    for (const NamedMethod& m : METHOD_NAMES)
        if (m.method == method)
            return m.name;
    return "method " + std::to_string(method);
}
