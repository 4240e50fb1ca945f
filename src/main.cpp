/*
 * Builds the application object and returns its run result as exit code.
 */
#include "app/nimbrelapp.h"

int main(int argc, char *argv[])
{
    NimbrelApp app(argc, argv);
    return app.run();
}
