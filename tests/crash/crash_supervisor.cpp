// Linux-side supervisor of a Wine prefix's wineserver for kill-at-every-step
// tests.
//
//   crash_supervisor CONTROL_DIR SERVER [SERVER_ARGS...]
//
// Under Wine 8 the wineserver, not the Windows program, creates, renames,
// truncates and deletes the program's files and folders; the program only
// writes contents. So a kill that must land between two file-system steps
// has to hold the server at its system call. This program runs the server
// under ptrace with a seccomp filter that stops it at every file-changing
// system call. A call that touches a watched path and succeeds is one step.
// Right after step N, or right before it (what the program wrote into its
// files since step N - 1 then stands, and the call is skipped), while the
// server is still held, every process whose
// current folder was the mark folder at some stop since the arming (Wine
// keeps a process's Unix current folder on its Windows one, and a child
// inherits it), or whose program name begins with a marked prefix, is sent
// SIGKILL, and the server goes on only
// once they are all gone: what the server did up to step N stands, nothing
// after it.
//
// The Windows-side driver steers it through files in CONTROL_DIR (created
// through Wine, so the server's own open names them):
//   config  written first: lines "kill_after N" or "kill_before N" (neither:
//           only count),
//           "mark_dir PATH" and "mark_name PREFIX" (the processes to kill),
//           "watch PATH" (a folder, or a name prefix ending in "*"), paths
//           as Unix paths, and "road NAME" (for the timeline);
//   arm     its creation reads the config and starts counting from zero;
//   done    its creation writes "report": "steps K", "killed 0|1", then one
//           line per step ("step I CALL PATH [-> PATH]"; a skipped call
//           "before I CALL PATH"), "killed N processes" and a line
//           "victim PROGRAM" for each.
// It also appends to CONTROL_DIR/timeline a line "arm NAME" at each arming and
// "NANOSECONDS step I CALL PATH [-> PATH]" at each step, the time of the
// wall clock when the call returned, so that what the Windows programs did
// meanwhile (their flushes, which they make themselves) can be set beside
// the server's steps (tests/crash/flush_check.py).
#include <seccomp.h>

#include <dirent.h>
#include <fcntl.h>
#include <linux/limits.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Config {
    long killAfter = 0;
    long killBefore = 0;
    std::string markDir;
    std::vector<std::string> markNames;
    std::vector<std::string> watched;
    std::vector<std::string> unwatchedNames;
    std::string road;
};

// One file-changing call the server is making, as the paths it names.
struct Call {
    std::string name;
    std::string path;
    std::string target;  // renames and links
};

std::string controlDir;
Config config;
bool armed = false;
long steps = 0;
bool killed = false;
std::vector<std::string> stepLines;
std::map<pid_t, Call> pendingExit;  // threads let through to see the result
// Processes seen marked since the arming, with their start times: a host
// may leave the mark folder (an uninstall makes the temporary folder
// current) and must still die.
std::map<pid_t, std::string> markedSeen;

std::string ReadTraceeString(pid_t tid, unsigned long long address) {
    if (address == 0) return {};
    char buffer[PATH_MAX + 1] = {};
    const std::string mem = "/proc/" + std::to_string(tid) + "/mem";
    const int fd = open(mem.c_str(), O_RDONLY);
    if (fd < 0) return {};
    const ssize_t got = pread(fd, buffer, PATH_MAX, static_cast<off_t>(address));
    close(fd);
    if (got <= 0) return {};
    return std::string(buffer, strnlen(buffer, static_cast<size_t>(got)));
}

std::string ReadLink(const std::string& link) {
    char buffer[PATH_MAX + 1] = {};
    const ssize_t got = readlink(link.c_str(), buffer, PATH_MAX);
    return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : std::string();
}

// The path with its deepest existing ancestor resolved (links, "..", the
// prefix's dosdevices), so that watched folders compare by their real names.
std::string Describe(const Call& call) {
    return call.name + " " + call.path + (call.target.empty() ? "" : " -> " + call.target);
}

std::string Canonical(const std::string& path) {
    std::string head = path;
    while (head.size() > 1 && head.back() == '/') head.pop_back();
    std::string tail;
    while (!head.empty()) {
        char resolved[PATH_MAX + 1];
        if (realpath(head.c_str(), resolved)) return std::string(resolved) + tail;
        const size_t slash = head.find_last_of('/');
        if (slash == std::string::npos) break;
        tail = head.substr(slash) + tail;
        head = head.substr(0, slash);
    }
    return path;
}

// A path argument of thread `tid`, relative ones resolved against `dirfd`.
std::string PathArgument(pid_t tid, long dirfd, unsigned long long address) {
    std::string path = ReadTraceeString(tid, address);
    if (!path.empty() && path[0] != '/') {
        const std::string proc = "/proc/" + std::to_string(tid);
        const std::string base = static_cast<int>(dirfd) == AT_FDCWD
                                     ? ReadLink(proc + "/cwd")
                                     : ReadLink(proc + "/fd/" + std::to_string(dirfd));
        path = base + "/" + path;
    }
    return Canonical(path);
}

std::string FdPath(pid_t tid, long fd) {
    return ReadLink("/proc/" + std::to_string(tid) + "/fd/" + std::to_string(fd));
}

bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Where a file-changing call keeps its paths: the argument positions of
// the folder descriptor (-1: the current folder) and the path, of the second
// ones for renames and links (-1: none), of the open flags (-1: none), and
// whether the "path" is a descriptor.
struct CallShape {
    long number;
    const char* name;
    int dir, path, targetDir, target, flags;
    bool descriptor;
};

constexpr CallShape kShapes[] = {
    {SYS_open, "open", -1, 0, -1, -1, 1, false},
    {SYS_openat, "openat", 0, 1, -1, -1, 2, false},
    {SYS_creat, "creat", -1, 0, -1, -1, -1, false},
    {SYS_rename, "rename", -1, 0, -1, 1, -1, false},
    {SYS_renameat, "renameat", 0, 1, 2, 3, -1, false},
    {SYS_renameat2, "renameat2", 0, 1, 2, 3, -1, false},
    {SYS_link, "link", -1, 0, -1, 1, -1, false},
    {SYS_linkat, "linkat", 0, 1, 2, 3, -1, false},
    {SYS_symlink, "symlink", -1, 1, -1, -1, -1, false},
    {SYS_symlinkat, "symlinkat", 1, 2, -1, -1, -1, false},
    {SYS_unlink, "unlink", -1, 0, -1, -1, -1, false},
    {SYS_unlinkat, "unlinkat", 0, 1, -1, -1, -1, false},
    {SYS_rmdir, "rmdir", -1, 0, -1, -1, -1, false},
    {SYS_mkdir, "mkdir", -1, 0, -1, -1, -1, false},
    {SYS_mkdirat, "mkdirat", 0, 1, -1, -1, -1, false},
    {SYS_truncate, "truncate", -1, 0, -1, -1, -1, false},
    {SYS_ftruncate, "ftruncate", -1, 0, -1, -1, -1, true},
    {SYS_fallocate, "fallocate", -1, 0, -1, -1, -1, true},
};

// The call the stopped thread is making; an empty name when it changes
// nothing (an open of an existing file without O_TRUNC; creat truncates).
Call DescribeCall(pid_t tid, const user_regs_struct& regs) {
    const unsigned long long a[] = {regs.rdi, regs.rsi, regs.rdx, regs.r10, regs.r8};
    auto dirfd = [&](int position) { return position < 0 ? long(AT_FDCWD) : long(a[position]); };
    Call call;
    for (const CallShape& shape : kShapes) {
        if (static_cast<long>(regs.orig_rax) != shape.number) continue;
        call.path = shape.descriptor ? FdPath(tid, static_cast<long>(a[shape.path]))
                                     : PathArgument(tid, dirfd(shape.dir), a[shape.path]);
        if (shape.target >= 0)
            call.target = PathArgument(tid, dirfd(shape.targetDir), a[shape.target]);
        const bool opens = shape.number == SYS_open || shape.number == SYS_openat;
        if (opens && !(a[shape.flags] & O_TRUNC) && Exists(call.path)) return Call();
        call.name = shape.name;
        break;
    }
    return call;
}

bool Watched(const std::string& path) {
    const std::string name = path.substr(path.find_last_of('/') + 1);
    for (const std::string& unwatched : config.unwatchedNames) {
        if (name == unwatched) return false;
    }
    for (const std::string& watch : config.watched) {
        if (!watch.empty() && watch.back() == '*') {
            if (path.compare(0, watch.size() - 1, watch, 0, watch.size() - 1) == 0) return true;
        } else if (path == watch || path.rfind(watch + "/", 0) == 0) {
            return true;
        }
    }
    return false;
}

void AppendTimeline(const std::string& line) {
    std::ofstream out(controlDir + "/timeline", std::ios::app);
    out << line << "\n";
}

std::string WallClockNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return std::to_string(static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
}

void ReadConfig() {
    config = Config();
    std::ifstream in(controlDir + "/config");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        std::string rest;
        std::getline(words >> std::ws, rest);
        if (key == "kill_after") config.killAfter = std::atol(rest.c_str());
        if (key == "kill_before") config.killBefore = std::atol(rest.c_str());
        if (key == "mark_dir") config.markDir = Canonical(rest);
        if (key == "mark_name") config.markNames.push_back(rest);
        if (key == "unwatch_name") config.unwatchedNames.push_back(rest);
        if (key == "road") config.road = rest;
        if (key == "watch") {
            const bool prefix = !rest.empty() && rest.back() == '*';
            if (prefix) rest.pop_back();
            rest = Canonical(rest);
            config.watched.push_back(prefix ? rest + "*" : rest);
        }
    }
    armed = true;
    AppendTimeline("arm " + config.road);
    markedSeen.clear();
    steps = 0;
    killed = false;
    stepLines.clear();
}

void WriteReport() {
    std::ofstream out(controlDir + "/report.part");
    out << "steps " << steps << "\nkilled " << (killed ? 1 : 0) << "\n";
    for (const std::string& line : stepLines) out << line << "\n";
    out.close();
    rename((controlDir + "/report.part").c_str(), (controlDir + "/report").c_str());
    armed = false;
}

// Wine's own programs (the desktop process that the first window of a
// session starts, with that program's current folder) are never marked.
bool WineProgram(const std::string& program) {
    std::string lower;
    for (char c : program) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.rfind("c:\\windows\\", 0) == 0;
}

bool Marked(pid_t pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    // Wine shows a process's Windows command line as its own.
    std::ifstream in(proc + "/cmdline", std::ios::binary);
    std::string program;
    std::getline(in, program, '\0');
    if (WineProgram(program)) return false;
    if (!config.markDir.empty() && ReadLink(proc + "/cwd") == config.markDir) return true;
    const size_t slash = program.find_last_of("\\/");
    const std::string name = slash == std::string::npos ? program : program.substr(slash + 1);
    for (const std::string& prefix : config.markNames)
        if (!prefix.empty() && name.rfind(prefix, 0) == 0) return true;
    return false;
}

bool Gone(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) return true;
    const size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z' ||
           stat[close + 2] == 'X';
}

// The start time of process `pid` (field 22 of its stat), which tells a
// process apart from a later one with the same id; empty when it is gone.
std::string StartTime(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) return {};
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 22 && fields >> field; ++i) {
    }
    return field;
}

void NoteMarkedProcesses() {
    DIR* proc = opendir("/proc");
    while (dirent* entry = proc ? readdir(proc) : nullptr) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0 || pid == getpid() || markedSeen.count(pid) || !Marked(pid)) continue;
        markedSeen[pid] = StartTime(pid);
    }
    if (proc) closedir(proc);
}

// SIGKILL to every marked process, then wait (the server held) until the
// kernel has ended them all.
void KillMarked() {
    NoteMarkedProcesses();
    std::vector<pid_t> victims;
    std::vector<std::string> names;
    for (const auto& [pid, started] : markedSeen) {
        if (StartTime(pid) != started || Gone(pid)) continue;
        std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
        std::string program;
        std::getline(in, program, '\0');
        kill(pid, SIGKILL);
        victims.push_back(pid);
        names.push_back(program);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (pid_t pid : victims) {
        while (!Gone(pid) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    killed = true;
    stepLines.push_back("killed " + std::to_string(victims.size()) + " processes");
    for (const std::string& name : names) stepLines.push_back("victim " + name);
}

// At the seccomp stop: control files act at once; a watched call is let
// through to its exit to see whether it changed anything.
bool OnCallEntry(pid_t tid) {
    user_regs_struct regs;
    if (ptrace(PTRACE_GETREGS, tid, nullptr, &regs) != 0) return false;
    // Every stop looks for marked processes, also at calls that change
    // nothing (the host's log lines come early and often).
    if (armed && !killed) NoteMarkedProcesses();
    const Call call = DescribeCall(tid, regs);
    if (call.name.empty()) return false;
    if (call.path == controlDir + "/arm") ReadConfig();
    if (call.path == controlDir + "/done") WriteReport();
    if (!armed || killed || !(Watched(call.path) || Watched(call.target))) return false;
    if (config.killBefore > 0 && steps + 1 == config.killBefore) {
        stepLines.push_back("before " + std::to_string(steps + 1) + " " + Describe(call));
        KillMarked();
        // Number -1 skips the call; the server answers a client that is gone.
        regs.orig_rax = static_cast<unsigned long long>(-1);
        ptrace(PTRACE_SETREGS, tid, nullptr, &regs);
        return false;
    }
    pendingExit[tid] = call;
    return true;
}

void OnCallExit(pid_t tid) {
    const Call call = pendingExit[tid];
    pendingExit.erase(tid);
    user_regs_struct regs;
    if (ptrace(PTRACE_GETREGS, tid, nullptr, &regs) != 0) return;
    if (static_cast<long long>(regs.rax) < 0) return;  // failed: nothing changed
    ++steps;
    stepLines.push_back("step " + std::to_string(steps) + " " + Describe(call));
    AppendTimeline(WallClockNanoseconds() + " " + stepLines.back());
    if (config.killAfter > 0 && steps == config.killAfter) KillMarked();
}

void InstallFilter() {
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
    const int plain[] = {
        SCMP_SYS(rename),   SCMP_SYS(renameat), SCMP_SYS(renameat2), SCMP_SYS(unlink),
        SCMP_SYS(unlinkat), SCMP_SYS(mkdir),    SCMP_SYS(mkdirat),   SCMP_SYS(rmdir),
        SCMP_SYS(link),     SCMP_SYS(linkat),   SCMP_SYS(symlink),   SCMP_SYS(symlinkat),
        SCMP_SYS(creat),    SCMP_SYS(truncate), SCMP_SYS(ftruncate), SCMP_SYS(fallocate)};
    for (int call : plain) seccomp_rule_add(filter, SCMP_ACT_TRACE(0), call, 0);
    for (unsigned flag : {unsigned(O_CREAT), unsigned(O_TRUNC)}) {
        seccomp_rule_add(filter, SCMP_ACT_TRACE(0), SCMP_SYS(open), 1,
                         SCMP_A1(SCMP_CMP_MASKED_EQ, flag, flag));
        seccomp_rule_add(filter, SCMP_ACT_TRACE(0), SCMP_SYS(openat), 1,
                         SCMP_A2(SCMP_CMP_MASKED_EQ, flag, flag));
    }
    if (seccomp_load(filter) != 0) {
        perror("seccomp_load");
        _exit(127);
    }
    seccomp_release(filter);
}

int Supervise(pid_t server) {
    int status = 0;
    waitpid(server, &status, 0);  // the child's own SIGSTOP
    ptrace(PTRACE_SETOPTIONS, server, nullptr,
           PTRACE_O_TRACESECCOMP | PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL | PTRACE_O_TRACECLONE |
               PTRACE_O_TRACEFORK | PTRACE_O_TRACEVFORK | PTRACE_O_TRACEEXEC);
    ptrace(PTRACE_CONT, server, nullptr, nullptr);
    std::set<pid_t> known = {server};
    for (;;) {
        const pid_t tid = waitpid(-1, &status, __WALL);
        if (tid < 0) {
            if (errno == EINTR) continue;
            return 1;
        }
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            known.erase(tid);
            if (tid == server)
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            continue;
        }
        const int signal = WSTOPSIG(status);
        const int event = status >> 16;
        long deliver = 0;
        bool toExit = false;
        if (event == PTRACE_EVENT_SECCOMP) {
            toExit = OnCallEntry(tid);
        } else if (signal == (SIGTRAP | 0x80)) {
            if (pendingExit.count(tid)) OnCallExit(tid);
        } else if (event != 0) {
            // clone, fork: the new thread is traced from its first stop
        } else if (signal == SIGSTOP && !known.count(tid)) {
            known.insert(tid);
        } else {
            deliver = signal;
        }
        // A signal that comes between a watched call's entry and its exit
        // must not lose the exit stop.
        if (pendingExit.count(tid)) toExit = true;
        ptrace(toExit ? PTRACE_SYSCALL : PTRACE_CONT, tid, nullptr,
               reinterpret_cast<void*>(deliver));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: crash_supervisor CONTROL_DIR SERVER [ARGS...]\n");
        return 2;
    }
    controlDir = Canonical(argv[1]);
    const pid_t server = fork();
    if (server == 0) {
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        raise(SIGSTOP);
        if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) _exit(127);
        InstallFilter();
        execv(argv[2], argv + 2);
        perror("execv");
        _exit(127);
    }
    if (server < 0) return 1;
    return Supervise(server);
}
