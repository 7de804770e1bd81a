#include <QGuiApplication>
#include <QtTest>

#include "core/project/raster_project.h"
#include "support/test_environment.h"

using namespace morvane;

class LayerOpsTest : public QObject {
    Q_OBJECT
};

MORVANE_TEST_MAIN(LayerOpsTest)
#include "test_layer_ops.moc"
