#include "app/options.h"

#include "record/error.h"

#include <cstring>

namespace tolvane {

ProgramOptions parseProgramOptions(int argc, const char *const *argv)
{
    ProgramOptions options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--press-skype-buttons") == 0) {
            options.pressSkypeButtons = true;
        } else if (std::strcmp(argv[i], "--screenshot") == 0) {
            if (i + 1 >= argc || argv[i + 1][0] == '\0')
                throw Error("--screenshot needs a directory: --screenshot DIR");
            options.screenshots = QString::fromLocal8Bit(argv[++i]);
        }
    }
    return options;
}

} // namespace tolvane
