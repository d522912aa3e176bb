/*
 * Builds the Qt GUI application object and registers it with KHostServices; instance() recovers it
 * by qobject_cast.
 */
#include "kguiapplication.h"

KGuiApplication::KGuiApplication(int &argc, char **argv)
    : QGuiApplication(argc, argv)
    , KHostServices(this)
{
}

KGuiApplication::~KGuiApplication() = default;

KGuiApplication *KGuiApplication::instance()
{
    return qobject_cast<KGuiApplication *>(QCoreApplication::instance());
}
