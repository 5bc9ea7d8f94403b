// winsock2.h before windows.h, which would bring in the older winsock.h.
#include <winsock2.h>
// The interface table's rows are declared only after the IP types.
#include <ws2ipdef.h>
// iphlpapi.h builds on the types windows.h declares, and brings in the
// interface table (netioapi.h).
#include <windows.h>
// And then the table.
#include <iphlpapi.h>

#include "backend/platform/platform.h"

namespace morvane::platform {
namespace {

unsigned long long value_of(const FILETIME& time) {
    ULARGE_INTEGER value;
    value.LowPart = time.dwLowDateTime;
    value.HighPart = time.dwHighDateTime;
    return value.QuadPart;
}

}  // namespace

// Kernel time includes the idle time.
std::optional<CpuTimes> cpu_times() {
    FILETIME idle, kernel, user;
    if (!GetSystemTimes(&idle, &kernel, &user)) return std::nullopt;
    return CpuTimes{value_of(idle), value_of(kernel) + value_of(user)};
}

// The interface table has a row for each filter driver stacked on an
// adapter as well, with the adapter's own counts, which would count its
// bytes more than once: filter rows are left out, as is the loopback.
std::optional<NetworkBytes> network_bytes() {
    MIB_IF_TABLE2* table = nullptr;
    if (GetIfTable2(&table) != NO_ERROR) return std::nullopt;
    NetworkBytes bytes;
    for (ULONG i = 0; i < table->NumEntries; ++i) {
        const MIB_IF_ROW2& row = table->Table[i];
        if (row.Type == IF_TYPE_SOFTWARE_LOOPBACK) continue;
        if (row.InterfaceAndOperStatusFlags.FilterInterface) continue;
        bytes.received += row.InOctets;
        bytes.sent += row.OutOctets;
    }
    FreeMibTable(table);
    return bytes;
}

// GetLastInputInfo's tick is the 32-bit tick count of the last input; the
// difference in 32 bits stays right across the count's wrap every 49 days.
std::optional<std::chrono::milliseconds> input_idle() {
    LASTINPUTINFO last{};
    last.cbSize = sizeof last;
    if (!GetLastInputInfo(&last)) return std::nullopt;
    const DWORD since = GetTickCount() - last.dwTime;
    return std::chrono::milliseconds(since);
}

}  // namespace morvane::platform
