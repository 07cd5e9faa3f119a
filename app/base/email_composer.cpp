#include "app/base/email_composer.h"

#include "platform/tool_runner.h"

namespace base {

XdgEmailComposer::XdgEmailComposer(std::string tool, std::chrono::milliseconds timeout)
    : tool_(std::move(tool)), timeout_(timeout) {}

std::vector<std::string> XdgEmailComposer::arguments(const EmailDraft& draft) const {
    std::vector<std::string> argv{tool_, "--subject", draft.subject, "--body", draft.body};
    for (const auto& attachment : draft.attachments) {
        argv.push_back("--attach");
        argv.push_back(attachment.string());
    }
    for (const auto& recipient : draft.recipients) argv.push_back(recipient);
    return argv;
}

bool XdgEmailComposer::compose(const EmailDraft& draft) {
    // A tool given by bare name is looked up in PATH first: a missing tool is the ordinary "no mail program".
    if (tool_.find('/') == std::string::npos && !platform::findInPath(tool_)) return false;
    platform::ToolOptions options;
    options.timeout = timeout_;
    return platform::runTool(arguments(draft), options).succeeded();
}

}  // namespace base
