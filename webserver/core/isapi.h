// The extension control block: what an extension's request entry point receives for one
// request, the four callbacks into the server, the server-support codes, and the entry points
// an extension offers.
//
// The block passes only within the process: the fields keep their classic order with native
// types, and cbSize holds sizeof(IsapiECB) (IsapiECBValid checks it). It lives in the request's
// pool group from the start of request processing until the group is cleared; an extension
// keeps neither the block nor any pointer taken from it after its entry point returns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace wscore {

struct WBSORequest;

inline constexpr uint32_t ISAPI_VERSION = 0x10000;  // 1.0
inline constexpr size_t ISAPI_LOG_DATA_SIZE = 80;
inline constexpr size_t ISAPI_PATH_SIZE = 260;  // lpszPathTranslated holds at most this much

// Callbacks; every one returns non-zero on success.
//
// GetServerVariable(conn, name, buffer, size): the server variable named name (whole name,
// case ignored). *size is the buffer's room; it becomes the value's length + 1, also when the
// value does not fit (result 0). Unset or unknown: 0 and *size unchanged.
using GetServerVariableFn = int32_t (*)(WBSORequest *conn, const char *name, void *buffer,
                                        uint32_t *size);
// WriteClient(conn, buffer, bytes, reserved): sends *bytes bytes; *bytes becomes the count
// sent. reserved must be 0 or 1.
using WriteClientFn = int32_t (*)(WBSORequest *conn, const void *buffer, uint32_t *bytes,
                                  uint32_t reserved);
// ReadClient(conn, buffer, size): reads up to *size more body bytes from the request's body
// file; *size becomes the count read, 0 at the end (or without a body file).
using ReadClientFn = int32_t (*)(WBSORequest *conn, void *buffer, uint32_t *size);
// ServerSupportFunction(conn, code, buffer, size, data_type): one of the HSE_REQ_* services
// below. buffer, size and data_type keep their classic roles (lpvBuffer, lpdwSize,
// lpdwDataType); data_type is untyped because several codes pass a text buffer there and
// codes 2007, 2008 and 2009 store a pointer through it (it then points to a pointer slot),
// while 2005, 2020 and 2021 store a uint32_t.
using ServerSupportFunctionFn = int32_t (*)(WBSORequest *conn, uint32_t code, void *buffer,
                                            uint32_t *size, void *data_type);

struct IsapiECB {
  uint32_t cbSize;            // sizeof(IsapiECB)
  uint32_t dwVersion;         // ISAPI_VERSION
  WBSORequest *ConnID;        // the request; the first argument of every callback
  uint32_t dwHttpStatusCode;  // 0 at start; set by the extension or by code 1
  char lpszLogData[ISAPI_LOG_DATA_SIZE];
  const char *lpszMethod;          // REQUEST_METHOD
  const char *lpszQueryString;     // QUERY_STRING
  const char *lpszPathInfo;        // PATH_INFO
  const char *lpszPathTranslated;  // PATH_TRANSLATED, at most ISAPI_PATH_SIZE bytes
  // For a recognised method: CONTENT_LENGTH, the body bytes in memory and the body (for GET and
  // M-GET the query). For any other method: the raw bytes received, twice, and the receive
  // buffer.
  uint32_t cbTotalBytes;
  uint32_t cbAvailable;
  const uint8_t *lpbData;
  const char *lpszContentType;  // CONTENT_TYPE
  GetServerVariableFn GetServerVariable;
  WriteClientFn WriteClient;
  ReadClientFn ReadClient;
  ServerSupportFunctionFn ServerSupportFunction;
};
static_assert(std::is_trivially_copyable_v<IsapiECB>);
static_assert(offsetof(IsapiECB, cbSize) == 0 && offsetof(IsapiECB, dwVersion) == 4);

inline bool IsapiECBValid(const IsapiECB *ecb) {
  return ecb != nullptr && ecb->cbSize == sizeof(IsapiECB) && ecb->ConnID != nullptr;
}

// An extension's entry points. HttpExtensionProc's result is the request's result (see the
// RESULT_* codes); TerminateExtension is called once when the server ends.
using HttpExtensionProcFn = uint32_t (*)(IsapiECB *ecb);
using TerminateExtensionFn = int (*)(uint32_t flags);

// Request results with a meaning to the server.
inline constexpr uint32_t RESULT_KEEP_ALIVE = 2;         // raw extension: keep the connection
inline constexpr uint32_t RESULT_DECLINED = 1000;        // raw extension: try the next one
inline constexpr uint32_t RESULT_LOGIN_REDIRECT = 1015;  // answered with the login page redirect

// Server-support codes.
inline constexpr uint32_t HSE_REQ_SEND_URL_REDIRECT_RESP = 1;
inline constexpr uint32_t HSE_REQ_SEND_URL = 2;
inline constexpr uint32_t HSE_REQ_SEND_RESPONSE_HEADER = 3;
inline constexpr uint32_t HSE_REQ_DONE_WITH_SESSION = 4;
inline constexpr uint32_t HSE_REQ_MAP_URL_TO_PATH = 1001;
inline constexpr uint32_t HSE_REQ_GET_SSPI_INFO = 1002;
inline constexpr uint32_t HSE_APPEND_LOG_PARAMETER = 1003;
inline constexpr uint32_t HSE_REQ_SEND_URL_EX = 1004;
inline constexpr uint32_t HSE_REQ_IO_COMPLETION = 1005;
inline constexpr uint32_t HSE_REQ_TRANSMIT_FILE = 1006;
inline constexpr uint32_t HSE_REQ_REFRESH_ISAPI_ACL = 1007;
inline constexpr uint32_t HSE_REQ_SEND_GENERIC_FILE = 2000;
inline constexpr uint32_t HSE_REQ_SEND_GENERIC_FORM = 2001;
inline constexpr uint32_t HSE_REQ_ISAPI_REGISTRATION = 2002;
inline constexpr uint32_t HSE_REQ_ISAPI_DEBUG = 2003;
inline constexpr uint32_t HSE_REQ_USER_DIRECTORY = 2004;
inline constexpr uint32_t HSE_REQ_CHECK_SECURITY = 2005;
inline constexpr uint32_t HSE_REQ_GET_COOKIE = 2006;
inline constexpr uint32_t HSE_REQ_PARSE_METHOD = 2007;
inline constexpr uint32_t HSE_REQ_GET_FORM_VALUE = 2008;
inline constexpr uint32_t HSE_REQ_GET_HTTP_HANDLE = 2009;
inline constexpr uint32_t HSE_REQ_CACHE_FILE = 2010;
inline constexpr uint32_t HSE_REQ_SET_CONTENT_TYPE = 2011;
inline constexpr uint32_t HSE_REQ_ADD_HTTP_HEADER = 2012;
inline constexpr uint32_t HSE_REQ_SEND_AS_FORM = 2013;
inline constexpr uint32_t HSE_REQ_PARSE_MULTIFORM = 2014;
inline constexpr uint32_t HSE_REQ_SEND_BUFFER_FORM = 2015;
inline constexpr uint32_t HSE_REQ_SET_FORM_TAG = 2016;
inline constexpr uint32_t HSE_REQ_CONFIGURATION_BASE = 2017;
inline constexpr uint32_t HSE_REQ_DEFAULT_LANGUAGE = 2018;
inline constexpr uint32_t HSE_REQ_LANGUAGE = 2019;
inline constexpr uint32_t HSE_REQ_GET_NAMESPACE = 2020;
inline constexpr uint32_t HSE_REQ_CLIENT_ADDRESS = 2021;  // served; the name table has no row

// Code 2005: bits of the flags word.
inline constexpr uint32_t SECURITY_READ = 0x1;
inline constexpr uint32_t SECURITY_WRITE = 0x2;
inline constexpr uint32_t SECURITY_VALID = 0x80000000;

// Code 2014: the upload record. The first three words choose what is saved (UPLOAD_* flags of
// the upload service, the form field name, the target directory); Status comes back 0 (saved)
// or 11 (nothing saved).
struct IsapiUpload {
  uint32_t Flags;
  const char *Field;
  const char *Target;
  uint32_t Status;
};

// Copies the name of a server-support code into buffer (size bytes); an unknown code, or 2021,
// leaves buffer unchanged.
void GetHseRequestName(uint32_t code, char *buffer, size_t size);

}  // namespace wscore
