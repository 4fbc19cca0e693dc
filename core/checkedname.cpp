// The two forms of a name and its checks, each done once.
#include "checkedname.h"

#include <utility>

#include "filename.h"
#include "findfile.h"

namespace hexpeek {

CheckedName CheckedName::FromCp932(std::string cp932)
{
    CheckedName name;
    std::string system;
    if (SystemName(cp932, system)) {
        name.system_ = std::move(system);
    }
    name.cp932_ = std::move(cp932);
    name.Look();
    return name;
}

CheckedName CheckedName::FromSystem(std::string system, std::optional<std::string> cp932)
{
    CheckedName name;
    name.system_ = std::move(system);
    name.cp932_ = std::move(cp932);
    name.Look();
    return name;
}

void CheckedName::Look()
{
    // Either form may be the one that exists; "*", "?" and control bytes are the same bytes in both
    // (none is ever part of a double-byte character).
    const std::string& form = Named();
    wildcards_ = HasWildcards(form);
    controlCharacters_ = HasControlCharacters(form);
}

}  // namespace hexpeek
