// The registration of the built-in extension "/".
#include <cstdio>
#include <cstring>

#include "webserver/core/server.h"
#include "webserver/services/entry.h"
#include "webserver/services/proxy.h"
#include "webserver/services/registry.h"

namespace wssvc {

namespace {

// Texts of the registration; the registry keeps copies of its own.
char ENG[] = "ENG";
char HOME_PAGE[] =
    "<A HREF=/><!=HomePage=vltpdmsg>Veltra Web-Based Management Home Page<!/HomePage></A>";

// Both sizes include the terminator, and a literal that is too long does not compile.
struct PropertyText {
  char name[16];
  char description[128];
};
// The names are what rights are asked for: PurgeCaches passes "Purge" to has_full_rights, so
// renaming it here means changing it there too.
PropertyText PROPERTY_TEXTS[] = {
    {"Shutdown", "<!=Shutdown=vltpdmsg>Allow Shutdown of the local HTTP Server<!/Shutdown>"},
    {"Upload", "<!=Upload=vltpdmsg>Allow file upload to the local HTTP Server<!/Upload>"},
    {"Debug", "<!=Debug=vltpdmsg>Allow debug bootstrap of the local HTTP Server<!/Debug>"},
    {"Purge",
     "<!=Purge=vltpdmsg>Allow purge of information from the local HTTP Server cache<!/Purge>"},
};
constexpr uint32_t PROPERTY_COUNT = sizeof PROPERTY_TEXTS / sizeof PROPERTY_TEXTS[0];
constexpr uint32_t READ_LEVEL = 2;   // user
constexpr uint32_t WRITE_LEVEL = 4;  // administrator

}  // namespace

void VltWbsoRegisterProxyExtension(wscore::WBSOServer *server) {
  // The second, zeroed record ends the list and is included in the count of 2 set below.
  WBSOMessage home[2] = {{sizeof(WBSOMessage), ENG, HOME_PAGE}, {0, nullptr, nullptr}};
  WBSOMessage descriptions[PROPERTY_COUNT][2];
  // One record more than there are texts: four properties and a zeroed one that ends the list. All
  // of these tables live on the stack, which works because the registry copies the lists before
  // this function returns.
  WBSOProperty properties[PROPERTY_COUNT + 1] = {};
  for (uint32_t i = 0; i < PROPERTY_COUNT; i++) {
    descriptions[i][0] = {sizeof(WBSOMessage), ENG, PROPERTY_TEXTS[i].description};
    descriptions[i][1] = {0, nullptr, nullptr};
    properties[i] = {sizeof(WBSOProperty), PROPERTY_TEXTS[i].name, 2, descriptions[i], READ_LEVEL,
                     WRITE_LEVEL};
  }
  WBSOIsapiExtension root{};
  // Registration returns 2 without adding anything when Size differs from the record's size.
  root.Size = sizeof root;
  snprintf(root.Name, sizeof root.Name, "/");
  if (server->StartupConfig) {
    // The precision limits the read to the array, even if it has no terminator.
    const char *base = server->StartupConfig->ExtensionBase;
    snprintf(root.UrlBase, sizeof root.UrlBase, "%.*s",
             static_cast<int>(strnlen(base, sizeof server->StartupConfig->ExtensionBase)), base);
  }
  root.DescriptionCount = 2;
  root.Description = home;
  root.PropertiesCount = PROPERTY_COUNT + 1;
  root.Properties = properties;
  root.GetExtensionVersion = GenericProxyGetExtensionVersion;
  root.HttpExtensionProc = VltWbsoGenericProxyServer;
  root.TerminateExtension = GenericProxyTerminateExtension;
  (void)WBSORegisterIsapiExtension(server, &root);
}

}  // namespace wssvc
