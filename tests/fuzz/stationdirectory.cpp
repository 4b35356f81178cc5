// An XML station directory or filter list from outside.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "SRFilters.h"
#include "SRStationDirectory.h"
#include "StationProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const char* text = reinterpret_cast<const char*>(data);
    int count = 0;
    StationProfile** table = SRParseStationList(text, static_cast<int>(size), &count, 0, 1);
    if (count < 0 || count > 4096) abort();
    for (int i = 0; i < count; ++i) {
        if (table[i] == nullptr || table[i]->protocol != PROTOCOL_SIP) abort();
    }

    SRFilter* filters = nullptr;
    const int n = ParseSRFilters(text, static_cast<int>(size), &filters);
    if (n > 0 && (filters == nullptr || filters[n].name[0] != '\0')) abort();
    for (int i = 0; i < n; ++i) {
        for (int k = 0; k < filters[i].optionCount; ++k) {
            if (filters[i].options[k] == nullptr) abort();
        }
    }

    const std::string sdp(text, size);
    SRProfile profile{};
    FillProfileFromSDP(&profile, sdp.c_str());
    return 0;
}
