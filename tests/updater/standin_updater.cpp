// Stand-in for a new host build run as an updater. It writes how it was
// started into "updater-run.txt" beside itself, then does what the variable
// CORVANTA_TEST_UPDATER (inherited through the host) asks:
//   "exit:N"  exit with code N (the default is exit:0)
//   "hang"    outlive any updater wait (ends by itself after ten minutes)
#include <windows.h>

#include <cstdlib>
#include <string>

namespace {

std::string OwnFolder() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path);
    return folder.substr(0, folder.find_last_of('\\'));
}

std::string Arguments() {
    std::string joined;
    for (int i = 1; i < __argc; ++i) joined += std::string(i > 1 ? " " : "") + __argv[i];
    return joined;
}

void WriteRecord() {
    char currentDir[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, currentDir);
    const std::string record = "pid=" + std::to_string(GetCurrentProcessId()) + "\n" +
                               "args=" + Arguments() + "\n" + "cwd=" + currentDir + "\n";
    const std::string path = OwnFolder() + "\\updater-run.txt";
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, record.data(), static_cast<DWORD>(record.size()), &written, nullptr);
    CloseHandle(file);
}

std::string Behaviour() {
    char value[64] = {};
    const DWORD size = GetEnvironmentVariableA("CORVANTA_TEST_UPDATER", value, sizeof(value));
    return size > 0 && size < sizeof(value) ? std::string(value, size) : std::string("exit:0");
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    WriteRecord();
    const std::string behaviour = Behaviour();
    if (behaviour == "hang") {
        Sleep(10 * 60 * 1000);
        return 0;
    }
    if (behaviour.rfind("exit:", 0) == 0) return std::atoi(behaviour.c_str() + 5);
    return 0;
}
