// The refusal of a link the protected-symlinks rule does not let this user follow, told apart from a plain EACCES.
#pragma once

#include <cerrno>
#include <system_error>

namespace hexpeek {

/// What FollowProtectedLinks throws for a link in a shared folder that belongs to someone the rule
/// does not trust: EACCES, as the system's own rule answers, but a case of its own, so that the
/// edges can say why the file was refused (a permission the user could change is not the reason).
class LinkRefused : public std::system_error {
public:
    LinkRefused() : std::system_error(EACCES, std::generic_category(), "a link another user put in a shared folder") {}
};

}  // namespace hexpeek
