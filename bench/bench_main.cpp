#include <QGuiApplication>

#include "bench_fixtures.h"

// Images, fonts and painters need a GUI application; the platform is offscreen.
int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    return morvane::bench::run_benchmarks(argc, argv);
}
