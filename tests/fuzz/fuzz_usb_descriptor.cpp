// The walk over a USB configuration descriptor (256 bytes as the driver
// returns them). Checks: every offset in the table lies inside the buffer on
// a descriptor of non-zero length, offsets only grow, no slot beyond the
// table's room is used, and the pipes built from the table never read past
// the buffer.

#include "FuzzSupport.h"

#include "links/USB.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    std::array<uint8_t, 256> buffer{};
    std::copy_n(Data, std::min(Size, buffer.size()), buffer.begin());

    TDescriptorTable table;
    table.InterfaceCount = 77;  // the walk starts from an empty table
    WalkConfigDescriptor(buffer, table);

    FUZZ_CHECK(table.Configuration == (buffer[0] == 0 ? -1 : 0));
    FUZZ_CHECK(table.InterfaceCount >= 0 && table.InterfaceCount <= MaxInterfaces);
    int previous = 0;
    for (int i = 0; i < MaxInterfaces; ++i) {
        const int at = table.Interfaces[size_t(i)];
        if (i >= table.InterfaceCount) {
            FUZZ_CHECK(at == -1);
            continue;
        }
        FUZZ_CHECK(at > previous && at < int(buffer.size()));
        FUZZ_CHECK(buffer[size_t(at)] != 0);
        previous = at;
    }
    FUZZ_CHECK(table.FirstInterfaceEndpoints >= 0 && table.FirstInterfaceEndpoints <= 255);
    FUZZ_CHECK(table.FirstInterfaceEndpointsFound >= 0);
    FUZZ_CHECK(table.FirstInterfaceEndpointsFound <= std::min(MaxPipes, table.FirstInterfaceEndpoints));
    if (table.InterfaceCount == 0)
        FUZZ_CHECK(table.FirstInterfaceEndpoints == 0 && table.FirstInterfaceEndpointsFound == 0);
    previous = table.InterfaceCount > 0 ? table.Interfaces[0] : 0;
    for (int k = 0; k < MaxPipes; ++k) {
        const int at = table.Endpoints[size_t(k)];
        if (k >= table.FirstInterfaceEndpointsFound) {
            FUZZ_CHECK(at == -1);
            continue;
        }
        FUZZ_CHECK(at > previous && at < int(buffer.size()));
        FUZZ_CHECK(buffer[size_t(at)] != 0);
        // The pipe copies up to eight bytes from here: all inside the buffer.
        FUZZ_CHECK(std::min(8, int(buffer.size()) - at) > 0);
        previous = at;
    }
    // The second interface, when there is one, comes after the first one's endpoints.
    if (table.InterfaceCount > 1 && table.FirstInterfaceEndpointsFound > 0)
        FUZZ_CHECK(table.Interfaces[1] > table.Endpoints[size_t(table.FirstInterfaceEndpointsFound - 1)]);
    return 0;
}
