// Composing an e-mail with attachments in the user's mail program. The mail program shows the draft; nothing
// is sent without the user.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace base {

struct EmailDraft {
    std::vector<std::string> recipients;
    std::string subject;
    std::string body;
    std::vector<std::filesystem::path> attachments;
};

class EmailComposer {
public:
    virtual ~EmailComposer() = default;
    // Hands the draft to the mail program; false when no mail program can take it (the caller falls back).
    virtual bool compose(const EmailDraft& draft) = 0;
};

// The freedesktop mail hand-over: `xdg-email --subject S --body B --attach F… R…`, started with an argument
// list (never a shell). A tool that is missing, cannot start, times out or exits with a non-zero status
// counts as "cannot take the draft".
class XdgEmailComposer : public EmailComposer {
public:
    explicit XdgEmailComposer(std::string tool = "xdg-email",
                              std::chrono::milliseconds timeout = std::chrono::seconds(60));

    bool compose(const EmailDraft& draft) override;

    // The argument list compose() runs (the tool first).
    std::vector<std::string> arguments(const EmailDraft& draft) const;

private:
    std::string tool_;
    std::chrono::milliseconds timeout_;
};

}  // namespace base
