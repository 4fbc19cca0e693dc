// The log box: a LogStore shown by a LogView.
#include "tmemo.h"

#include "logview.h"

namespace hexpeek {

TMemo::TMemo(TForm* owner) : TControl(owner, new LogView(store_)), view_(static_cast<LogView*>(Widget())) {}

void TMemo::SetText(const std::string& value)
{
    store_.Clear();
    std::string_view rest = value;
    while (!rest.empty()) {
        const std::size_t end = rest.find("\r\n");
        store_.Add(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 2);
    }
}

}  // namespace hexpeek
