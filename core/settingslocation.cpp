// Finding the settings file from the program's real path, with the user's folder for installed programs.
#include "settingslocation.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "cp932.h"

namespace hexpeek {
namespace {

bool Absolute(const char* path) { return path != nullptr && path[0] == '/'; }

// The part of a system path up to its last "/" (kept), and the rest. Bytes, not characters: in
// UTF-8 no byte of a longer character is ever "/" or ".".
std::string FolderPart(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string WithIniExtension(const std::string& path)
{
    const std::size_t nameStart = FolderPart(path).size();
    const std::size_t dot = path.rfind('.');
    const std::size_t end = dot != std::string::npos && dot >= nameStart ? dot : path.size();
    return path.substr(0, end) + ".INI";
}

}  // namespace

std::string ExecutablePath()
{
    // The system gives a process's own path at most PATH_MAX - 1 bytes long; one that fills the
    // buffer was cut off, and a cut-off path names no file of ours.
    char buffer[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof buffer) {
        return {};
    }
    return std::string(buffer, static_cast<std::size_t>(length));
}

std::string HomeFolder(const EnvironmentLookup& environment)
{
    if (const char* home = environment("HOME"); Absolute(home)) {
        return home;
    }
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        Absolute(found->pw_dir)) {
        return found->pw_dir;
    }
    return {};
}

bool IsInstalledCopy(const std::string& executable)
{
    struct stat info {};
    return !executable.empty() && stat((FolderPart(executable) + HEXPEEK_INSTALL_MARKER).c_str(), &info) == 0 &&
           S_ISREG(info.st_mode);
}

SettingsLocation LocateSettings(const std::string& executable, const EnvironmentLookup& environment)
{
    SettingsLocation location;
    const std::string beside = WithIniExtension(executable);
    const std::string folder = FolderPart(beside);
    const bool installed = IsInstalledCopy(executable);
    struct stat info {};
    const bool besideExists = lstat(beside.c_str(), &info) == 0;
    const bool folderWritable = access(folder.empty() ? "." : folder.c_str(), W_OK | X_OK) == 0;
    if (!installed && (executable.empty() || besideExists || folderWritable)) {
        location.path = beside;
    } else {
        std::string base;
        if (const char* config = environment("XDG_CONFIG_HOME"); Absolute(config)) {
            base = config;
        } else if (const std::string home = HomeFolder(environment); !home.empty()) {
            base = home + "/.config";
        }
        if (!base.empty()) {
            location.path = base + "/hexpeek/" + beside.substr(folder.size());
            location.inUserFolder = true;
        } else if (!installed) {
            location.path = beside;  // nowhere else to go: the close then says it cannot write here
        }
    }
    location.shownName = cp932::FromUtf8Marked(location.path);
    return location;
}

bool MakeSettingsFolder(const SettingsLocation& location) { return MakeFolders(FolderPart(location.path)); }

std::string StateFolder(const EnvironmentLookup& environment)
{
    if (const char* state = environment("XDG_STATE_HOME"); Absolute(state)) {
        return std::string(state) + "/hexpeek/";
    }
    if (const std::string home = HomeFolder(environment); !home.empty()) {
        return home + "/.local/state/hexpeek/";
    }
    return {};
}

bool MakeFolders(const std::string& folder)
{
    for (std::size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
    }
    return true;
}

}  // namespace hexpeek
