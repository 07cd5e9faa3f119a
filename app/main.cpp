// PellorDN: "Velmora for Digital Negatives". The entry joins the shell to the folders above it through the
// start-up wiring, which sees every folder.
#include "app/shell/application.h"
#include "app/startup/desktop_wiring.h"
#include "platform/printing/print_submission.h"

int main(int argc, char** argv) {
    // Pages of prints that were killed while building or sending are hundreds of megabytes each.
    printing::removeAbandonedPageFolders();
    startup::DesktopWiring wiring;
    return shell::runApplication(argc, argv, wiring.applicationWiring());
}
