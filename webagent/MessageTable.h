// The web agent's texts: every message, file name, keyword and default path is looked up by id.
//
// The message table holds the agent's messages and names; the defaults table holds the settings
// and paths that LoadString2 prefers. Both are constant and may be read from any thread.
#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace wa {

struct MessageTableRow {
  int id;
  const char *name;  // the IDS_ identifier
  const char *text;
};

// Ids of the message table (200-309, 400-402) and of the defaults table.
inline constexpr int IDS_NO_DATA = 200;
inline constexpr int IDS_MIB_FILE_NOT_FOUND = 201;
inline constexpr int IDS_OUT_OF_MEMORY = 202;
inline constexpr int IDS_MIB_BIN_READ_ERROR = 203;
inline constexpr int IDS_SYS_DIR_NOT_FOUND = 204;
inline constexpr int IDS_HTML_OPEN_ERR = 205;
inline constexpr int IDS_HTML_CREATE_ERR = 206;
inline constexpr int IDS_TMPL_NOT_TMPL = 207;
inline constexpr int IDS_TMPL_OPEN_ERR = 208;
inline constexpr int IDS_UNKNOWN_VLT_TAG = 209;
inline constexpr int IDS_BAD_CAST = 210;
inline constexpr int IDS_INTERNAL_ERROR = 211;
inline constexpr int IDS_SNMP_CONNECT_ERR = 212;
inline constexpr int IDS_UNKNOWN_ERROR = 213;
inline constexpr int IDS_ERROR_REPORTED = 214;
inline constexpr int IDS_ERROR_ENCOUNTERED = 215;
inline constexpr int IDS_INCLUDE_OPEN_ERR = 216;
inline constexpr int IDS_EXT_DESCRIPTION = 217;
inline constexpr int IDS_BAD_DATA = 218;
inline constexpr int IDS_AGENT_NAME = 220;
inline constexpr int IDS_VLTMGMT_KEY = 221;
inline constexpr int IDS_REGISTRY_KEY = 225;
inline constexpr int IDS_HTTP_PORT_KEY = 230;
inline constexpr int IDS_DESKTOP_SNMP_KEY = 236;
inline constexpr int IDS_JAPAN = 238;
inline constexpr int IDS_REGISTRATION_STR = 239;
inline constexpr int IDS_CIRCULAR_INCLUDE_FILE = 241;
inline constexpr int IDS_MIB_BIN_DUPLICATE = 242;
inline constexpr int IDS_EXTENSIONS_DIR = 245;
inline constexpr int IDS_CONFIG_OPEN_ERR = 246;
inline constexpr int IDS_ENGLISH_DIRECTORY = 253;
inline constexpr int IDS_JAPAN_DIRECTORY = 254;
inline constexpr int IDS_FRENCH_DIRECTORY = 255;
inline constexpr int IDS_GERMAN_DIRECTORY = 256;
inline constexpr int IDS_SPANISH_DIRECTORY = 257;
inline constexpr int IDS_ITALIAN_DIRECTORY = 258;
inline constexpr int IDS_MIB2_DIRECTORY = 259;
inline constexpr int IDS_NET_DIRECTORY = 260;
inline constexpr int IDS_POST_ERROR_PAGE = 261;
inline constexpr int IDS_SET_CACHE_PAGE = 262;
inline constexpr int IDS_PROPERTY_DESC = 263;
inline constexpr int IDS_SERVICE_KEY = 264;
inline constexpr int IDS_TEMP_DIR_ERROR = 266;
inline constexpr int IDS_SNMP_VLTSNMP_KEY = 267;
inline constexpr int IDS_SNMP_ERROR_PAGE = 268;
inline constexpr int IDS_TPF_EXTENSION = 269;
inline constexpr int IDS_FORM_EXTENSION = 270;
inline constexpr int IDS_EXT_INI_FILE = 271;
inline constexpr int IDS_CONFIG_CONFIG = 272;
inline constexpr int IDS_INI_START_VL = 273;
inline constexpr int IDS_INI_START_VLT = 274;
inline constexpr int IDS_INI_CFG_NAME = 275;
inline constexpr int IDS_INI_CFG_MANUFACTURER = 276;
inline constexpr int IDS_INI_CFG_DESCRIPTION = 277;
inline constexpr int IDS_INI_CFG_LINK = 278;
inline constexpr int IDS_INI_CFG_MIB = 279;
inline constexpr int IDS_INI_CFG_MENU = 280;
inline constexpr int IDS_INI_CFG_CONTENTS = 281;
inline constexpr int IDS_INI_CFG_INDEX = 282;
inline constexpr int IDS_INI_CFG_MAP = 283;
inline constexpr int IDS_KAZ_CONFIG = 284;
inline constexpr int IDS_EXPTAG_INSTCOMP = 285;
inline constexpr int IDS_STARTUP_LOG = 286;
inline constexpr int IDS_WEBHELP_PARAM_START = 287;
inline constexpr int IDS_WEBHELP_PARAM_END = 288;
inline constexpr int IDS_WEBHELP_NAME_EQ_NAME = 289;
inline constexpr int IDS_WEBHELP_VALUE_START = 290;
inline constexpr int IDS_WEBHELP_VALUE_END = 291;
inline constexpr int IDS_LOGMSG_BADHELPPATH = 292;
inline constexpr int IDS_LOGMSG_FILEOPENERR = 293;
inline constexpr int IDS_WEBHELP_LIST_START = 294;
inline constexpr int IDS_WEBHELP_LIST_END = 295;
inline constexpr int IDS_WEBHELP_ITEM_START = 296;
inline constexpr int IDS_LOGMSG_BADHELPFILE = 297;
inline constexpr int IDS_WEBAG_SYS_DIR = 298;
inline constexpr int IDS_LOGMSG_NOHELPFOUND = 299;
inline constexpr int IDS_HELP_CONTENTS_FILE = 300;
inline constexpr int IDS_HELP_INDEX_FILE = 301;
inline constexpr int IDS_HELP_MAP_FILE = 302;
inline constexpr int IDS_LOGMSG_DIRCREATEERR = 303;
inline constexpr int IDS_WEBHELP_LOCAL = 304;
inline constexpr int IDS_HELP_FILE_LOG = 305;
inline constexpr int IDS_INI_CFG_VERSION = 306;
inline constexpr int IDS_EXPTAG_SNMPTAGS = 307;
inline constexpr int IDS_TAGMODE_RAW = 308;
inline constexpr int IDS_TAGMODE_ACCESS = 309;
inline constexpr int IDS_USAGE = 402;
inline constexpr int IDS_AGENT_NOT_INIT = 400;
inline constexpr int IDS_SERVER_NO_START = 401;
inline constexpr int IDS_TEMP_SUBDIR = 223;
inline constexpr int IDS_DEFAULT_ROOT = 224;
inline constexpr int IDS_IMAGE_PATH = 265;
inline constexpr int IDS_ISAPI_SUBDIR = 226;
inline constexpr int IDS_SNMP_COMPUTER = 227;
inline constexpr int IDS_TEMPLATE_EXTENSION = 229;
inline constexpr int IDS_MIB_BIN = 231;
inline constexpr int IDS_HTML_EXTENSION = 232;
inline constexpr int IDS_SNMP_COMMUNITY_KEY = 222;
inline constexpr int IDS_ITERATION_ONE = 233;
inline constexpr int IDS_RUNNING_EVENT = 234;
inline constexpr int IDS_HTTPPORT_ID = 235;
inline constexpr int IDS_ENGLISH = 237;
inline constexpr int IDS_VELTRA_MIB_BIN = 243;
inline constexpr int IDS_TIMEOUT = 240;
inline constexpr int IDS_MENU_EXTENSIONS = 244;
inline constexpr int IDS_CONFIG_FILE = 247;
inline constexpr int IDS_CONFIG_DEFAULT = 250;
inline constexpr int IDS_EXT_CONFIG_FILE = 248;
inline constexpr int IDS_CONFIG_READ_ACCESS = 249;
inline constexpr int IDS_CONFIG_WRITE_ACCESS = 251;
inline constexpr int IDS_CONFIG_GROUPS = 252;

// The text of the message-table row with that id, or "" when there is none.
std::string LoadString(int id);

// The defaults-table text of that id, else LoadString(id). The key id names where a setting
// would be configured; the built-in tables are the only source, so it is not used.
std::string LoadString2(int id, int key_id = 0);

// The decimal value of LoadString2(id): leading blanks and a sign are taken, digits are read up
// to the first other character, and a text without digits gives 0.
int LoadStringInt(int id, int key_id = 0);

// A fixed path of the tables (IDS_DEFAULT_ROOT, IDS_IMAGE_PATH, ...), below $SBX_ROOT when that
// is set, so that tests and private runs keep to their own tree.
std::string LoadPath(int id);

// The tables themselves, in search order.
std::span<const MessageTableRow> message_table();
std::span<const MessageTableRow> defaults_table();

}  // namespace wa
