// Where the window's settings file lives: beside the program, or in the user's configuration folder.
#pragma once

#include <functional>
#include <string>

namespace hexpeek {

/// The settings file the window reads at start and writes at close.
struct SettingsLocation {
    std::string path;           ///< in the system's encoding
    std::string shownName;      ///< code page 932, for messages; a character it lacks is the unrepresentable mark
    bool inUserFolder = false;  ///< in the user's configuration folder rather than beside the program
};

/// Reads an environment variable; null when it is unset.
using EnvironmentLookup = std::function<const char*(const char* name)>;

/// The program's real path, as the system names it (from /proc/self/exe); empty when unreadable.
[[nodiscard]] std::string ExecutablePath();

/// Whether the program at `executable` (a system path) is an installed copy: the package and
/// `cmake --install` put a marker file, HEXPEEK_INSTALL_MARKER (../share/hexpeek/installed-copy),
/// relative to the folder they put the program in. A build folder or a copy unpacked by hand has none.
[[nodiscard]] bool IsInstalledCopy(const std::string& executable);

/// The settings file of the program at `executable` (a system path): its name with the extension
/// replaced by ".INI". An installed copy keeps it in the user's configuration folder, whoever the user
/// is (root too, who could write the program's folder, where no package owns the file):
/// $XDG_CONFIG_HOME/hexpeek/ (an absolute XDG_CONFIG_HOME only, as the base directory rules say),
/// else $HOME/.config/hexpeek/, else the .config folder of the home folder from the user database;
/// when none of these is known the path is empty, and every write of it fails. Any other copy keeps
/// it beside the program when a file of that name is there or the folder may be written, and
/// otherwise in the user's configuration folder as an installed copy does (beside the program when
/// no such folder is known: the close then says it cannot write there).
[[nodiscard]] SettingsLocation LocateSettings(const std::string& executable,
                                              const EnvironmentLookup& environment = ::getenv);

/// The user's home folder as the system names it: $HOME when absolute, else the user database's;
/// empty when neither says.
[[nodiscard]] std::string HomeFolder(const EnvironmentLookup& environment = ::getenv);

/// The folder, ending in "/", where the program keeps state of its own that must outlast a run (the
/// journals of writes in place): $XDG_STATE_HOME/hexpeek/ (an absolute one only), else
/// $HOME/.local/state/hexpeek/, else under the home folder from the user database; empty when no
/// home is known.
[[nodiscard]] std::string StateFolder(const EnvironmentLookup& environment = ::getenv);

/// Makes `folder` (absolute, ending in "/") and every folder above it that is missing, each new one readable by its
/// owner alone (0700). Answers false when one cannot be made.
bool MakeFolders(const std::string& folder);

/// Makes the folders a settings file in the user's folder needs, each new one readable by its owner
/// alone (0700). Answers false when one cannot be made; the write that follows then fails as usual.
bool MakeSettingsFolder(const SettingsLocation& location);

}  // namespace hexpeek
