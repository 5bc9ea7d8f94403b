// Says what the powrprof.dll that programs load answers, so that a test
// script can check the recorder is in place before it starts anything:
// "S3=1 S4=0 HIBERFILE=0 AOAC=0" and exit status 0, or exit status 1 when
// the DLL is not the recorder or does not answer.
#include <windows.h>

#include <cstdio>

int main() {
    HMODULE powrprof = LoadLibraryW(L"powrprof.dll");
    if (!powrprof || !GetProcAddress(powrprof, "MorvanePowerRecorder")) return 1;
    using Get = BOOLEAN(WINAPI*)(SYSTEM_POWER_CAPABILITIES*);
    auto get = reinterpret_cast<Get>(
        reinterpret_cast<void*>(GetProcAddress(powrprof, "GetPwrCapabilities")));
    SYSTEM_POWER_CAPABILITIES answer{};
    if (!get || !get(&answer)) return 1;
    std::printf("S3=%d S4=%d HIBERFILE=%d AOAC=%d\n", answer.SystemS3, answer.SystemS4,
                answer.HiberFilePresent, reinterpret_cast<const unsigned char*>(&answer)[20]);
    return 0;
}
