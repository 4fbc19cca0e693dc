// The file failure's text for logs and tests: the step, the name and the system's reason.
#include "filefailure.h"

namespace hexpeek {
namespace {

const char* StepName(FileFailure::Step step)
{
    switch (step) {
    case FileFailure::Step::Find:
        return "find";
    case FileFailure::Step::Open:
        return "open";
    case FileFailure::Step::Read:
        return "read";
    case FileFailure::Step::Changed:
        return "changed while read";
    case FileFailure::Step::Create:
        return "create";
    case FileFailure::Step::Write:
        return "write";
    case FileFailure::Step::Unprotected:
        return "no journal for a write in place of";
    }
    return "?";
}

}  // namespace

FileFailure::FileFailure(Step step, std::string name, int systemError, Why why)
    : std::system_error(systemError, std::generic_category(), std::string(StepName(step)) + " " + name),
      step_(step),
      name_(std::move(name)),
      why_(why)
{}

}  // namespace hexpeek
