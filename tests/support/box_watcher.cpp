#include "support/box_watcher.h"

#include <tlhelp32.h>

#include <algorithm>
#include <map>
#include <optional>

namespace harness {
namespace {

constexpr auto kPollInterval = 20ms;
// A press that did not close the box is repeated after this long.
constexpr auto kPressRetry = 1500ms;
constexpr UINT kSendTimeoutMs = 2000;
// The static control that holds a message box's text.
constexpr int kBoxTextId = 0xFFFF;

LRESULT SendWithTimeout(HWND window, UINT message, WPARAM w, LPARAM l) {
    DWORD_PTR result = 0;
    SendMessageTimeoutA(window, message, w, l, SMTO_ABORTIFHUNG, kSendTimeoutMs, &result);
    return static_cast<LRESULT>(result);
}

struct Controls {
    std::vector<int> buttons;
    bool hasIcon = false;
};

BOOL CALLBACK CollectControl(HWND child, LPARAM param) {
    auto& controls = *reinterpret_cast<Controls*>(param);
    if (!IsWindowVisible(child)) return TRUE;
    const std::string type = ClassOf(child);
    if (type == "Button") {
        controls.buttons.push_back(GetDlgCtrlID(child));
    } else if (type == "Static" && SendWithTimeout(child, STM_GETICON, 0, 0) != 0) {
        controls.hasIcon = true;
    }
    return TRUE;
}

struct Found {
    std::vector<std::pair<HWND, DWORD>> boxes;
};

BOOL CALLBACK CollectBox(HWND window, LPARAM param) {
    if (IsWindowVisible(window) && ClassOf(window) == "#32770") {
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        reinterpret_cast<Found*>(param)->boxes.emplace_back(window, pid);
    }
    return TRUE;
}

}  // namespace

int DefaultBoxAnswer(const SeenBox& box) {
    const auto has = [&](int id) {
        return std::find(box.buttons.begin(), box.buttons.end(), id) != box.buttons.end();
    };
    if (has(IDOK)) return IDOK;
    if (has(IDNO)) return IDNO;
    return box.buttons.empty() ? 0 : box.buttons.front();
}

namespace {

// When a process was created, and when it ended (the largest time while it
// runs): a child must have been created inside its parent's span.
struct Lifetime {
    ULONGLONG created = 0;
    ULONGLONG ended = ~0ULL;
    bool Holds(ULONGLONG moment) const { return moment >= created && moment <= ended; }
};

ULONGLONG Ticks(const FILETIME& time) {
    return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

std::optional<Lifetime> LifetimeOf(HANDLE process) {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return std::nullopt;
    Lifetime lifetime;
    lifetime.created = Ticks(created);
    if (WaitForSingleObject(process, 0) == WAIT_OBJECT_0) lifetime.ended = Ticks(exited);
    return lifetime;
}

std::optional<Lifetime> LifetimeOf(DWORD pid) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, pid);
    if (process == nullptr) return std::nullopt;
    auto lifetime = LifetimeOf(process);
    CloseHandle(process);
    return lifetime;
}

}  // namespace

std::set<DWORD> DescendantPids(HANDLE root) {
    const DWORD rootPid = GetProcessId(root);
    const auto rootLifetime = LifetimeOf(root);
    if (rootPid == 0 || !rootLifetime) return {};
    DWORD desktopPid = 0;
    GetWindowThreadProcessId(GetDesktopWindow(), &desktopPid);

    std::vector<std::pair<DWORD, DWORD>> parentOf;  // (pid, parent)
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return {};
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL ok = Process32First(snapshot, &entry); ok; ok = Process32Next(snapshot, &entry)) {
        if (entry.th32ProcessID != rootPid && entry.th32ProcessID != desktopPid)
            parentOf.emplace_back(entry.th32ProcessID, entry.th32ParentProcessID);
    }
    CloseHandle(snapshot);

    std::map<DWORD, Lifetime> family{{rootPid, *rootLifetime}};
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [pid, parent] : parentOf) {
            const auto parentEntry = family.find(parent);
            if (parentEntry == family.end() || family.count(pid)) continue;
            const auto lifetime = LifetimeOf(pid);
            if (!lifetime || !parentEntry->second.Holds(lifetime->created)) continue;
            family.emplace(pid, *lifetime);
            grew = true;
        }
    }
    std::set<DWORD> descendants;
    for (const auto& member : family) {
        if (member.first != rootPid) descendants.insert(member.first);
    }
    return descendants;
}

std::string ClassOf(HWND window) {
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

std::string WindowText(HWND window) {
    char text[1024] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

std::vector<HWND> TopLevelWindowsOf(DWORD pid) {
    struct Search {
        DWORD pid;
        std::vector<HWND> windows;
    } search{pid, {}};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto& s = *reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner == s.pid) s.windows.push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.windows;
}

BoxWatcher::BoxWatcher(HANDLE root, BoxAnswer answer)
    : root_(root), answer_(answer ? std::move(answer) : BoxAnswer(DefaultBoxAnswer)) {
    family_.insert(GetProcessId(root));
    thread_ = std::thread([this] { Run(); });
}

BoxWatcher::~BoxWatcher() { Stop(); }

void BoxWatcher::Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

std::vector<SeenBox> BoxWatcher::Boxes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return boxes_;
}

bool BoxWatcher::WaitFor(size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return seen_.wait_for(lock, timeout, [&] { return boxes_.size() >= count; });
}

void BoxWatcher::Run() {
    while (!stop_) {
        Scan();
        std::this_thread::sleep_for(kPollInterval);
    }
}

void BoxWatcher::Scan() {
    Found found;
    EnumWindows(CollectBox, reinterpret_cast<LPARAM>(&found));
    for (const auto& [box, pid] : found.boxes) {
        if (InFamily(pid)) Handle(box, pid);
    }
}

bool BoxWatcher::InFamily(DWORD pid) {
    if (family_.count(pid)) return true;
    if (strangers_.count(pid)) return false;
    for (DWORD child : DescendantPids(root_)) family_.insert(child);
    if (family_.count(pid)) return true;
    strangers_.insert(pid);
    return false;
}

void BoxWatcher::Handle(HWND box, DWORD pid) {
    const auto done = answered_.find(box);
    if (done != answered_.end()) {
        if (done->second.id != 0 && Clock::now() - done->second.at > kPressRetry)
            Press(box, done->second.id);
        return;
    }
    Controls controls;
    EnumChildWindows(box, CollectControl, reinterpret_cast<LPARAM>(&controls));
    // A box whose buttons are not shown yet is still being set up.
    if (controls.buttons.empty()) return;
    SeenBox seen;
    seen.pid = pid;
    seen.caption = WindowText(box);
    // Asked with a time limit: a plain WM_GETTEXT to a thread that stopped
    // pumping would hold the watcher, and with it the test, for good.
    char text[8192] = {};
    if (HWND label = GetDlgItem(box, kBoxTextId))
        SendWithTimeout(label, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
    seen.text = text;
    seen.buttons = controls.buttons;
    seen.hasIcon = controls.hasIcon;
    const int choice = answer_(seen);
    answered_[box] = Answered{choice, Clock::now()};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        boxes_.push_back(seen);
    }
    seen_.notify_all();
    if (choice != 0) Press(box, choice);
}

void BoxWatcher::Press(HWND box, int id) {
    answered_[box].at = Clock::now();
    HWND button = GetDlgItem(box, id);
    if (button != nullptr) SendWithTimeout(button, BM_CLICK, 0, 0);
}

}  // namespace harness
