#include "plugins.h"

// Deep links, audio playback, Bluetooth LE central, file-open dialog, push core, permissions,
// speech recognition, URL launcher. Their Windows faces live in the application library:
// asking for a plug-in's registrar is what switches it on there.
const char *const kPluginNames[8] = {
    "AppLinksPlugin",     "AudioPlayerPlugin",  "BluetoothLePlugin",       "FileSelectorPlugin",
    "FirebaseCorePlugin", "PermissionsPlugin", "SpeechRecognitionPlugin", "UrlLauncherPlugin",
};

void RegisterPlugins(HaccpEngine *engine, HaccpEngineGetPluginRegistrarFn get_registrar)
{
    for (const char *name : kPluginNames)
        get_registrar(engine, name);
}
