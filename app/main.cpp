// PellorDN: "Velmora for Digital Negatives".
#include "app/shell/application.h"

int main(int argc, char** argv) { return app::runApplication(argc, argv); }
