/*
 * Packs an error's family and index into one long, so a caller that sees only the number can tell
 * which component failed and how. StatusCode builds the constants at compile time, and
 * StatusFamily takes the family part back out. Each block below reserves one family number, which
 * keeps equal indices in different blocks apart. Two things must hold when a block changes: a
 * family number belongs to one block only, and an index is used once within its block.
 */
#pragma once

// Status codes of the system: 0 for success, an errno value passed through, or
// 0xFE000000 | family << 16 | index. Indices 1 to 9 mean the same in every family;
// the family's own errors start at index 10 and its last index is _ERROR_UNKNOWN.
// The names of every family are in Common/Logging/CErrorTables.cpp.

[[nodiscard]] constexpr long StatusCode(unsigned family, unsigned index)
{
    // The family is widened before the shift, and the whole sum is unsigned. TIMER with index 10
    // gives 0xFE000000 + 0x0F0000 + 0x0A = 0xFE0F000A. Adding equals OR-ing only while the family
    // is below 512 and the index below 65536; beyond that the parts run into each other. Where
    // long has 64 bits the result is positive, so a failure is recognised by being non-zero, not
    // by being negative.
    return static_cast<long>(0xFE000000UL + (static_cast<unsigned long>(family) << 16) + index);
}

// Gives back the family number that StatusCode put in; for 0xFE0F000A that is 0x0F000A >> 16 = 15.
// The argument has to be a packed code. Success and errno values lie below 0xFE000000, so the
// unsigned subtraction wraps: with a 64-bit long, 0 gives 0xFFFF0200, which is no family. The
// GLOBAL family itself gives 0, so a result of 0 does not mean success.
constexpr unsigned StatusFamily(long code)
{
    // The shift drops the lower 16 bits, so the indices of a family lead to the same result:
    // 0xFE2B0002 and 0xFE2B003A both give 43.
    return static_cast<unsigned>((static_cast<unsigned long>(code) - 0xFE000000UL) >> 16);
}

// Family 0: GLOBAL
constexpr long GLOBAL_ERROR_NOT_IMPLEMENTED = StatusCode(0, 1);
// With family 0 the code is the base plus the index, here 0xFE000002. It stays distinct from the
// errno value 2, which may also travel as a status.
constexpr long GLOBAL_ERROR_BAD_PARAMETER = StatusCode(0, 2);
constexpr long GLOBAL_ERROR_BAD_HANDLE = StatusCode(0, 3);
// Index 4 is 0xFE000004, or 4261412868 where long has 64 bits. Storing it in a 32-bit int turns it
// into -33554428, which no longer compares equal to the constant, so a status has to stay in a
// long.
constexpr long GLOBAL_ERROR_MEMALLOC_FAILED = StatusCode(0, 4);
constexpr long GLOBAL_ERROR_NULL_POINTER = StatusCode(0, 5);
constexpr long GLOBAL_ERROR_INSUFFICIENT_BUFFER = StatusCode(0, 6);
constexpr long GLOBAL_ERROR_NOT_INITIALIZED = StatusCode(0, 7);
constexpr long GLOBAL_ERROR_ALREADY_INITIALIZED = StatusCode(0, 8);
// Index 9 closes the shared range. It is a different code from the family's _ERROR_UNKNOWN, whose
// index depends on how many errors of its own the family has.
constexpr long GLOBAL_ERROR_UNEXPECTED = StatusCode(0, 9);
// The first index that belongs to the family alone. Index 10 is NO_INSTANCE here but NO_CALLBACK
// in EVENT, so from 10 on an index has a meaning only together with its family.
constexpr long GLOBAL_ERROR_NO_INSTANCE = StatusCode(0, 10);
constexpr long GLOBAL_ERROR_MGMT_TUNNEL_TERMINATING = StatusCode(0, 11);
constexpr long GLOBAL_ERROR_RESOURCE_NOT_ALLOCATED = StatusCode(0, 12);
constexpr long GLOBAL_ERROR_RESOURCE_NOT_AVAILABLE = StatusCode(0, 13);
// If UNKNOWN is to stay last, a new GLOBAL error takes index 14 and pushes this one to 15. That
// changes the number 0xFE00000E for everything that compares or stores it, and the name table in
// CErrorTables.cpp has to follow.
constexpr long GLOBAL_ERROR_UNKNOWN = StatusCode(0, 14);

// Family 1: EVENT
constexpr long EVENT_ERROR_NOT_IMPLEMENTED = StatusCode(1, 1);
// The shared errors exist once per family, so BAD_PARAMETER is 0xFE010002 here and not equal to
// GLOBAL_ERROR_BAD_PARAMETER, 0xFE000002. A caller that wants to treat both alike has to test both
// constants.
constexpr long EVENT_ERROR_BAD_PARAMETER = StatusCode(1, 2);
constexpr long EVENT_ERROR_BAD_HANDLE = StatusCode(1, 3);
constexpr long EVENT_ERROR_MEMALLOC_FAILED = StatusCode(1, 4);
constexpr long EVENT_ERROR_NULL_POINTER = StatusCode(1, 5);
constexpr long EVENT_ERROR_INSUFFICIENT_BUFFER = StatusCode(1, 6);
constexpr long EVENT_ERROR_NOT_INITIALIZED = StatusCode(1, 7);
constexpr long EVENT_ERROR_ALREADY_INITIALIZED = StatusCode(1, 8);
constexpr long EVENT_ERROR_UNEXPECTED = StatusCode(1, 9);
// Index 10 gives 0xFE01000A. TIMER has an error of the same name at the same index, 0xFE0F000A;
// only the family part separates them.
constexpr long EVENT_ERROR_NO_CALLBACK = StatusCode(1, 10);
constexpr long EVENT_ERROR_EVENT_IS_ALREADY_ON_A_LIST = StatusCode(1, 11);
// A wait that timed out, 0xFE01000C, and a wait that failed, 0xFE01000D, are separate codes, so a
// caller can try again after the first without hiding the second.
constexpr long EVENT_ERROR_WAIT_TIMEOUT = StatusCode(1, 12);
constexpr long EVENT_ERROR_WAIT_FAILED = StatusCode(1, 13);
constexpr long EVENT_ERROR_DUPLICATE_FAILED = StatusCode(1, 14);
constexpr long EVENT_ERROR_CREATE_FAILED = StatusCode(1, 15);
constexpr long EVENT_ERROR_SET_FAILED = StatusCode(1, 16);
constexpr long EVENT_ERROR_RESET_FAILED = StatusCode(1, 17);
constexpr long EVENT_ERROR_EVENT_TYPE_INVALID_FOR_LISTS = StatusCode(1, 18);
// EVENT has nine errors of its own, indices 10 to 18, so UNKNOWN is 19, which gives 0xFE010013.
constexpr long EVENT_ERROR_UNKNOWN = StatusCode(1, 19);

// Family 15: TIMER
constexpr long TIMER_ERROR_NOT_IMPLEMENTED = StatusCode(15, 1);
// 15 is 0x0F, so the codes of this family run from 0xFE0F0001 to 0xFE0F000D. The jump from family
// 1 to 15 does not mean that the numbers between are free: 4, 5 and 10 are used further down.
constexpr long TIMER_ERROR_BAD_PARAMETER = StatusCode(15, 2);
constexpr long TIMER_ERROR_BAD_HANDLE = StatusCode(15, 3);
constexpr long TIMER_ERROR_MEMALLOC_FAILED = StatusCode(15, 4);
constexpr long TIMER_ERROR_NULL_POINTER = StatusCode(15, 5);
constexpr long TIMER_ERROR_INSUFFICIENT_BUFFER = StatusCode(15, 6);
constexpr long TIMER_ERROR_NOT_INITIALIZED = StatusCode(15, 7);
constexpr long TIMER_ERROR_ALREADY_INITIALIZED = StatusCode(15, 8);
constexpr long TIMER_ERROR_UNEXPECTED = StatusCode(15, 9);
constexpr long TIMER_ERROR_NO_CALLBACK = StatusCode(15, 10);
// Has the same index 11 as EVENT_ERROR_EVENT_IS_ALREADY_ON_A_LIST; the codes are 0xFE0F000B here
// and 0xFE01000B there.
constexpr long TIMER_ERROR_TIMER_IS_ALREADY_ON_A_LIST = StatusCode(15, 11);
constexpr long TIMER_ERROR_TIMER_NOT_RUNNING = StatusCode(15, 12);
constexpr long TIMER_ERROR_UNKNOWN = StatusCode(15, 13);

// Family 16: BROWSER_API
constexpr long BROWSER_API_ERROR_NOT_IMPLEMENTED = StatusCode(16, 1);
// 16 is 0x10, so this code is 0xFE100002. While the family is at most 255 it takes the two
// hexadecimal digits after FE, which makes a logged code easy to split by eye: FE, 10, 0002.
constexpr long BROWSER_API_ERROR_BAD_PARAMETER = StatusCode(16, 2);
constexpr long BROWSER_API_ERROR_BAD_HANDLE = StatusCode(16, 3);
constexpr long BROWSER_API_ERROR_MEMALLOC_FAILED = StatusCode(16, 4);
constexpr long BROWSER_API_ERROR_NULL_POINTER = StatusCode(16, 5);
constexpr long BROWSER_API_ERROR_INSUFFICIENT_BUFFER = StatusCode(16, 6);
constexpr long BROWSER_API_ERROR_NOT_INITIALIZED = StatusCode(16, 7);
constexpr long BROWSER_API_ERROR_ALREADY_INITIALIZED = StatusCode(16, 8);
constexpr long BROWSER_API_ERROR_UNEXPECTED = StatusCode(16, 9);
// Indices 10 and 11 name two Windows registry calls, one that opens a key and one that reads a
// value. With 0xFE10000A and 0xFE10000B the status shows which of the two steps failed.
constexpr long BROWSER_API_ERROR_REGOPENKEYEX_FAILED = StatusCode(16, 10);
constexpr long BROWSER_API_ERROR_REGQUERYVALUEEX_FAILED = StatusCode(16, 11);
constexpr long BROWSER_API_ERROR_DEFAULT_BROWSER_DOES_NOT_EXIST = StatusCode(16, 12);
constexpr long BROWSER_API_ERROR_PROCESSAPILAUNCH_FAILED = StatusCode(16, 13);
constexpr long BROWSER_API_ERROR_UNKNOWN = StatusCode(16, 14);

// Family 17: TLV
constexpr long TLV_ERROR_NOT_IMPLEMENTED = StatusCode(17, 1);
// 17 is 0x11, so the block covers 0xFE110001 to 0xFE110013, UNKNOWN being index 19, or 0x13. The
// index digits of a hexadecimal code have to be converted to decimal before they are looked up
// here.
constexpr long TLV_ERROR_BAD_PARAMETER = StatusCode(17, 2);
constexpr long TLV_ERROR_BAD_HANDLE = StatusCode(17, 3);
constexpr long TLV_ERROR_MEMALLOC_FAILED = StatusCode(17, 4);
constexpr long TLV_ERROR_NULL_POINTER = StatusCode(17, 5);
constexpr long TLV_ERROR_INSUFFICIENT_BUFFER = StatusCode(17, 6);
constexpr long TLV_ERROR_NOT_INITIALIZED = StatusCode(17, 7);
constexpr long TLV_ERROR_ALREADY_INITIALIZED = StatusCode(17, 8);
constexpr long TLV_ERROR_UNEXPECTED = StatusCode(17, 9);
constexpr long TLV_ERROR_INVALID_BUFFER = StatusCode(17, 10);
// Non-zero like the other errors, at 0xFE11000B. A loop that reads until the data runs out has to
// test for this code before it treats any non-zero status as a failure.
constexpr long TLV_ERROR_NO_MORE_DATA = StatusCode(17, 11);
// The names of indices 12 and 13 differ in one letter. The codes are 0xFE11000C here and
// 0xFE11000D for NOT_TLV_FIELD, and mixing them up still compiles.
constexpr long TLV_ERROR_NOT_TV_FIELD = StatusCode(17, 12);
constexpr long TLV_ERROR_NOT_TLV_FIELD = StatusCode(17, 13);
constexpr long TLV_ERROR_INVALID_TYPE = StatusCode(17, 14);
constexpr long TLV_ERROR_INVALID_HANDLE = StatusCode(17, 15);
constexpr long TLV_ERROR_NO_ATTRIBUTE = StatusCode(17, 16);
// Two limits have separate codes: index 17 for the length of a value, 0xFE110011, and index 18 for
// the size of an IPC message, 0xFE110012.
constexpr long TLV_ERROR_MAX_VALUE_LEN_EXCEEDED = StatusCode(17, 17);
constexpr long TLV_ERROR_IPC_MSG_MAX_SIZE_EXCEEDED = StatusCode(17, 18);
constexpr long TLV_ERROR_UNKNOWN = StatusCode(17, 19);

// Family 35: IPADDR
constexpr long IPADDR_ERROR_NOT_IMPLEMENTED = StatusCode(35, 1);
// 35 is 0x23, which makes this 0xFE230002. The 35 in the source and the 23 in a hexadecimal code
// are the same family.
constexpr long IPADDR_ERROR_BAD_PARAMETER = StatusCode(35, 2);
constexpr long IPADDR_ERROR_BAD_HANDLE = StatusCode(35, 3);
constexpr long IPADDR_ERROR_MEMALLOC_FAILED = StatusCode(35, 4);
constexpr long IPADDR_ERROR_NULL_POINTER = StatusCode(35, 5);
constexpr long IPADDR_ERROR_INSUFFICIENT_BUFFER = StatusCode(35, 6);
constexpr long IPADDR_ERROR_NOT_INITIALIZED = StatusCode(35, 7);
constexpr long IPADDR_ERROR_ALREADY_INITIALIZED = StatusCode(35, 8);
constexpr long IPADDR_ERROR_UNEXPECTED = StatusCode(35, 9);
// An invalid address has its own code, 0xFE23000A, apart from the shared BAD_PARAMETER,
// 0xFE230002; a caller testing for only one of them misses the other.
constexpr long IPADDR_ERROR_INVALID_IP_ADDRESS = StatusCode(35, 10);
constexpr long IPADDR_ERROR_CANNOT_CONVERT_ADDR_TO_STRING = StatusCode(35, 11);
constexpr long IPADDR_ERROR_ACQUIRE_CRYPT_CONTEXT = StatusCode(35, 12);
constexpr long IPADDR_ERROR_UNKNOWN = StatusCode(35, 13);

// Family 37: SOCKETSUPPORT
constexpr long SOCKETSUPPORT_ERROR_NOT_IMPLEMENTED = StatusCode(37, 1);
constexpr long SOCKETSUPPORT_ERROR_BAD_PARAMETER = StatusCode(37, 2);
constexpr long SOCKETSUPPORT_ERROR_BAD_HANDLE = StatusCode(37, 3);
constexpr long SOCKETSUPPORT_ERROR_MEMALLOC_FAILED = StatusCode(37, 4);
constexpr long SOCKETSUPPORT_ERROR_NULL_POINTER = StatusCode(37, 5);
constexpr long SOCKETSUPPORT_ERROR_INSUFFICIENT_BUFFER = StatusCode(37, 6);
constexpr long SOCKETSUPPORT_ERROR_NOT_INITIALIZED = StatusCode(37, 7);
constexpr long SOCKETSUPPORT_ERROR_ALREADY_INITIALIZED = StatusCode(37, 8);
constexpr long SOCKETSUPPORT_ERROR_UNEXPECTED = StatusCode(37, 9);
constexpr long SOCKETSUPPORT_ERROR_CLEANUP = StatusCode(37, 10);
constexpr long SOCKETSUPPORT_ERROR_STRING_TO_ADDRESS = StatusCode(37, 11);
// getaddrinfo reports EAI_ numbers, which are not errno values, so they cannot be passed through
// as a status. This code, 0xFE25000C (37 is 0x25), stands for such a failure without saying which
// EAI_ number it was.
constexpr long SOCKETSUPPORT_ERROR_GETADDRINFO = StatusCode(37, 12);
// Not supported is index 13, 0xFE25000D, and disabled is index 16, 0xFE250010. Code that goes on
// with IPv4 when IPv6 cannot be used has to check both.
constexpr long SOCKETSUPPORT_ERROR_IPV6_NOT_SUPPORTED = StatusCode(37, 13);
constexpr long SOCKETSUPPORT_ERROR_GETHOSTNAME = StatusCode(37, 14);
constexpr long SOCKETSUPPORT_ERROR_GETNAMEINFO = StatusCode(37, 15);
constexpr long SOCKETSUPPORT_ERROR_IPV6_DISABLED = StatusCode(37, 16);
constexpr long SOCKETSUPPORT_ERROR_SOCKET = StatusCode(37, 17);
constexpr long SOCKETSUPPORT_ERROR_CONNECT = StatusCode(37, 18);
constexpr long SOCKETSUPPORT_ERROR_GETSOCKNAME = StatusCode(37, 19);
constexpr long SOCKETSUPPORT_ERROR_EMPTY_HOSTNAME = StatusCode(37, 20);
constexpr long SOCKETSUPPORT_ERROR_CLOSE_FAILURE = StatusCode(37, 21);
// Twelve errors of its own, indices 10 to 21, put UNKNOWN at 22, which is 0x16 and gives
// 0xFE250016.
constexpr long SOCKETSUPPORT_ERROR_UNKNOWN = StatusCode(37, 22);

// Family 43: PROCESS_API
constexpr long PROCESS_API_ERROR_NOT_IMPLEMENTED = StatusCode(43, 1);
// 43 is 0x2B, so this is 0xFE2B0002. The block is the longest one here, with 58 codes up to
// 0xFE2B003A.
constexpr long PROCESS_API_ERROR_BAD_PARAMETER = StatusCode(43, 2);
constexpr long PROCESS_API_ERROR_BAD_HANDLE = StatusCode(43, 3);
constexpr long PROCESS_API_ERROR_MEMALLOC_FAILED = StatusCode(43, 4);
constexpr long PROCESS_API_ERROR_NULL_POINTER = StatusCode(43, 5);
constexpr long PROCESS_API_ERROR_INSUFFICIENT_BUFFER = StatusCode(43, 6);
constexpr long PROCESS_API_ERROR_NOT_INITIALIZED = StatusCode(43, 7);
constexpr long PROCESS_API_ERROR_ALREADY_INITIALIZED = StatusCode(43, 8);
constexpr long PROCESS_API_ERROR_UNEXPECTED = StatusCode(43, 9);
// Close in name to PROCESS_NOT_FOUND, index 53, but a different code: 0xFE2B000A against
// 0xFE2B0035. A search for one does not find the uses of the other.
constexpr long PROCESS_API_ERROR_NOTRUNNING = StatusCode(43, 10);
constexpr long PROCESS_API_ERROR_FILENOTFOUND = StatusCode(43, 11);
constexpr long PROCESS_API_ERROR_PATHNOTFOUND = StatusCode(43, 12);
constexpr long PROCESS_API_ERROR_INVALIDPROCESSID = StatusCode(43, 13);
constexpr long PROCESS_API_ERROR_PROCESS_ABORTED = StatusCode(43, 14);
constexpr long PROCESS_API_ERROR_NOPROCSLOTS = StatusCode(43, 15);
constexpr long PROCESS_API_ERROR_FAILEDOPENPIDFILE = StatusCode(43, 16);
constexpr long PROCESS_API_ERROR_PIDFILELOCKED = StatusCode(43, 17);
constexpr long PROCESS_API_ERROR_GETSYSDIR = StatusCode(43, 18);
constexpr long PROCESS_API_ERROR_TRUSTDLL_LOAD_FAIL = StatusCode(43, 19);
constexpr long PROCESS_API_ERROR_TRUSTFUNC_LOAD_FAIL = StatusCode(43, 20);
constexpr long PROCESS_API_ERROR_TRUSTPROV_UNKOWN = StatusCode(43, 21);
constexpr long PROCESS_API_ERROR_SUBJ_UNTRUST = StatusCode(43, 22);
// Signature and certificate results are spread over separate codes, for example NO_SIG at 23,
// CERT_EXPIRE at 24 and CERT_REVOKED at 26. They are all non-zero, so a caller that accepts only 0
// refuses each of them, and a further code would need no change in such a test.
constexpr long PROCESS_API_ERROR_NO_SIG = StatusCode(43, 23);
constexpr long PROCESS_API_ERROR_CERT_EXPIRE = StatusCode(43, 24);
constexpr long PROCESS_API_ERROR_UNTRUSTED_ROOT = StatusCode(43, 25);
constexpr long PROCESS_API_ERROR_CERT_REVOKED = StatusCode(43, 26);
constexpr long PROCESS_API_ERROR_UNTRUSTEDCA = StatusCode(43, 27);
constexpr long PROCESS_API_ERROR_WRONG_USE = StatusCode(43, 28);
constexpr long PROCESS_API_ERROR_ISSUERCHAINING = StatusCode(43, 29);
constexpr long PROCESS_API_ERROR_TRUST = StatusCode(43, 30);
constexpr long PROCESS_API_ERROR_UNTRUSTED_SIGNER = StatusCode(43, 31);
constexpr long PROCESS_API_ERROR_QUERY_OBJECT = StatusCode(43, 32);
// The 2 at the end of the next name belongs to the name, not to the value: MSG_GET_PARAM is index
// 33, 0xFE2B0021, and MSG_GET_PARAM2 is index 34, 0xFE2B0022.
constexpr long PROCESS_API_ERROR_MSG_GET_PARAM = StatusCode(43, 33);
constexpr long PROCESS_API_ERROR_MSG_GET_PARAM2 = StatusCode(43, 34);
constexpr long PROCESS_API_ERROR_FIND_CERT = StatusCode(43, 35);
constexpr long PROCESS_API_ERROR_GET_NAME = StatusCode(43, 36);
// Separate from the shared MEMALLOC_FAILED, index 4: 0xFE2B0025 here and 0xFE2B0004 there. Code
// that handles a lack of memory in this family has two numbers to look for.
constexpr long PROCESS_API_ERROR_OUT_OF_MEMORY = StatusCode(43, 37);
constexpr long PROCESS_API_ERROR_NO_USER_TOKEN = StatusCode(43, 38);
constexpr long PROCESS_API_ERROR_WINSECAPI_INSTANCE_FAILED = StatusCode(43, 39);
constexpr long PROCESS_API_ERROR_NO_CREATEASUSER_PROC = StatusCode(43, 40);
constexpr long PROCESS_API_ERROR_NO_CREATEASUSER_LIB = StatusCode(43, 41);
constexpr long PROCESS_API_ERROR_GET_THREAD_PRIORITY_FAILED = StatusCode(43, 42);
constexpr long PROCESS_API_ERROR_SET_THREAD_PRIORITY_FAILED = StatusCode(43, 43);
constexpr long PROCESS_API_ERROR_WAIT_INTERRUPTED = StatusCode(43, 44);
// Index 45 is 0x2D, so this is 0xFE2B002D. EVENT has a WAIT_TIMEOUT too, but at index 12,
// 0xFE01000C; equal names promise neither an equal family nor an equal index.
constexpr long PROCESS_API_ERROR_WAIT_TIMEOUT = StatusCode(43, 45);
constexpr long PROCESS_API_ERROR_USER_ADD_FAILED = StatusCode(43, 46);
constexpr long PROCESS_API_ERROR_USER_SET_PASSWORD_FAILED = StatusCode(43, 47);
constexpr long PROCESS_API_ERROR_USER_DELETE_FAILED = StatusCode(43, 48);
constexpr long PROCESS_API_ERROR_USER_NOT_FOUND = StatusCode(43, 49);
constexpr long PROCESS_API_ERROR_CREATE_THSNAPSHOT_FAILED = StatusCode(43, 50);
constexpr long PROCESS_API_ERROR_OPEN_PROCESS_FAILED = StatusCode(43, 51);
constexpr long PROCESS_API_ERROR_GET_PROCESS_NAME_FAILED = StatusCode(43, 52);
constexpr long PROCESS_API_ERROR_PROCESS_NOT_FOUND = StatusCode(43, 53);
constexpr long PROCESS_API_ERROR_INTEGRITY_CHECK_FAILED = StatusCode(43, 54);
constexpr long PROCESS_API_ERROR_INSUFFICIENT_PRIVILEGE = StatusCode(43, 55);
constexpr long PROCESS_API_ERROR_ENUM_FAILED = StatusCode(43, 56);
constexpr long PROCESS_API_ERROR_TERMINATE_FAILED = StatusCode(43, 57);
// 58 is 0x3A. The family's own errors fill indices 10 to 57 and no index is skipped, so a table
// ordered by index can cover the block without gaps.
constexpr long PROCESS_API_ERROR_UNKNOWN = StatusCode(43, 58);

// Family 52: THREAD
constexpr long THREAD_ERROR_NOT_IMPLEMENTED = StatusCode(52, 1);
// 52 is 0x34; the block runs from 0xFE340001 to 0xFE340013.
constexpr long THREAD_ERROR_BAD_PARAMETER = StatusCode(52, 2);
constexpr long THREAD_ERROR_BAD_HANDLE = StatusCode(52, 3);
constexpr long THREAD_ERROR_MEMALLOC_FAILED = StatusCode(52, 4);
constexpr long THREAD_ERROR_NULL_POINTER = StatusCode(52, 5);
constexpr long THREAD_ERROR_INSUFFICIENT_BUFFER = StatusCode(52, 6);
constexpr long THREAD_ERROR_NOT_INITIALIZED = StatusCode(52, 7);
constexpr long THREAD_ERROR_ALREADY_INITIALIZED = StatusCode(52, 8);
constexpr long THREAD_ERROR_UNEXPECTED = StatusCode(52, 9);
constexpr long THREAD_ERROR_CREATE_FAILED = StatusCode(52, 10);
constexpr long THREAD_ERROR_INVALID_STACK_SIZE = StatusCode(52, 11);
constexpr long THREAD_ERROR_INVALID_CALLER = StatusCode(52, 12);
constexpr long THREAD_ERROR_INVALID_STATE = StatusCode(52, 13);
// A packed code has no room for the underlying error number, so the cause of a failed join is lost
// unless it is logged where the join fails. The code itself is 0xFE34000E.
constexpr long THREAD_ERROR_POSIX_JOIN_FAILED = StatusCode(52, 14);
constexpr long THREAD_ERROR_WIN_GET_EXIT_CODE_THREAD_FAILED = StatusCode(52, 15);
constexpr long THREAD_ERROR_WIN_WAIT_FAILED = StatusCode(52, 16);
// Index 17, 0xFE340011, is another time-out beside those of EVENT and PROCESS_API. A general test
// for time-outs has to list the constant of each family, since no shared index stands for this
// outcome.
constexpr long THREAD_ERROR_WIN_WAIT_TIMEOUT = StatusCode(52, 17);
constexpr long THREAD_ERROR_COM_INIT_FAILED = StatusCode(52, 18);
constexpr long THREAD_ERROR_UNKNOWN = StatusCode(52, 19);

// Family 72: NETWORKLIST
constexpr long NETWORKLIST_ERROR_NOT_IMPLEMENTED = StatusCode(72, 1);
constexpr long NETWORKLIST_ERROR_BAD_PARAMETER = StatusCode(72, 2);
constexpr long NETWORKLIST_ERROR_BAD_HANDLE = StatusCode(72, 3);
constexpr long NETWORKLIST_ERROR_MEMALLOC_FAILED = StatusCode(72, 4);
constexpr long NETWORKLIST_ERROR_NULL_POINTER = StatusCode(72, 5);
constexpr long NETWORKLIST_ERROR_INSUFFICIENT_BUFFER = StatusCode(72, 6);
constexpr long NETWORKLIST_ERROR_NOT_INITIALIZED = StatusCode(72, 7);
constexpr long NETWORKLIST_ERROR_ALREADY_INITIALIZED = StatusCode(72, 8);
constexpr long NETWORKLIST_ERROR_UNEXPECTED = StatusCode(72, 9);
// 72 is 0x48, so this is 0xFE48000A. IPADDRLIST has an error of the same name at index 11,
// 0xFEA2000B. An insert that tolerates duplicates has to test the constant of the list it uses.
constexpr long NETWORKLIST_ERROR_ALREADY_IN_LIST = StatusCode(72, 10);
constexpr long NETWORKLIST_ERROR_IPADDR_AND_MASK_DIFF_TYPES = StatusCode(72, 11);
constexpr long NETWORKLIST_ERROR_UNKNOWN = StatusCode(72, 12);

// Family 77: URL
constexpr long URL_ERROR_NOT_IMPLEMENTED = StatusCode(77, 1);
// 77 is 0x4D, so the shared bad parameter is 0xFE4D0002, whereas a bad URL, port or protocol has a
// code of its own, from 0xFE4D000A to 0xFE4D000C.
constexpr long URL_ERROR_BAD_PARAMETER = StatusCode(77, 2);
constexpr long URL_ERROR_BAD_HANDLE = StatusCode(77, 3);
constexpr long URL_ERROR_MEMALLOC_FAILED = StatusCode(77, 4);
constexpr long URL_ERROR_NULL_POINTER = StatusCode(77, 5);
constexpr long URL_ERROR_INSUFFICIENT_BUFFER = StatusCode(77, 6);
constexpr long URL_ERROR_NOT_INITIALIZED = StatusCode(77, 7);
constexpr long URL_ERROR_ALREADY_INITIALIZED = StatusCode(77, 8);
constexpr long URL_ERROR_UNEXPECTED = StatusCode(77, 9);
constexpr long URL_ERROR_BAD_URL = StatusCode(77, 10);
constexpr long URL_ERROR_BAD_URL_PORT = StatusCode(77, 11);
constexpr long URL_ERROR_BAD_PROTOCOL = StatusCode(77, 12);
constexpr long URL_ERROR_UNKNOWN = StatusCode(77, 13);

// Family 140: EVENTLIST
constexpr long EVENTLIST_ERROR_NOT_IMPLEMENTED = StatusCode(140, 1);
// 140 is 0x8C, so this is 0xFE8C0002. EVENT, 1, and EVENTMGR, 209, are other families; matching
// constants by the prefix EVENT would mix the three.
constexpr long EVENTLIST_ERROR_BAD_PARAMETER = StatusCode(140, 2);
constexpr long EVENTLIST_ERROR_BAD_HANDLE = StatusCode(140, 3);
constexpr long EVENTLIST_ERROR_MEMALLOC_FAILED = StatusCode(140, 4);
constexpr long EVENTLIST_ERROR_NULL_POINTER = StatusCode(140, 5);
constexpr long EVENTLIST_ERROR_INSUFFICIENT_BUFFER = StatusCode(140, 6);
constexpr long EVENTLIST_ERROR_NOT_INITIALIZED = StatusCode(140, 7);
constexpr long EVENTLIST_ERROR_ALREADY_INITIALIZED = StatusCode(140, 8);
constexpr long EVENTLIST_ERROR_UNEXPECTED = StatusCode(140, 9);
constexpr long EVENTLIST_ERROR_LIMIT_EXCEEDED = StatusCode(140, 10);
constexpr long EVENTLIST_ERROR_EVENT_NOT_FOUND = StatusCode(140, 11);
constexpr long EVENTLIST_ERROR_BAD_EVENT_PIPE = StatusCode(140, 12);
constexpr long EVENTLIST_ERROR_BAD_EVENT_HANDLE_TYPE = StatusCode(140, 13);
constexpr long EVENTLIST_ERROR_UNKNOWN = StatusCode(140, 14);

// Family 141: EXECUTIONCONTEXT
constexpr long EXECUTIONCONTEXT_ERROR_NOT_IMPLEMENTED = StatusCode(141, 1);
// 141 is 0x8D, right after EVENTLIST's 0x8C. Neighbouring families do not touch: each has 65536
// numbers to itself, and the last EVENTLIST code is only 0xFE8C000E.
constexpr long EXECUTIONCONTEXT_ERROR_BAD_PARAMETER = StatusCode(141, 2);
constexpr long EXECUTIONCONTEXT_ERROR_BAD_HANDLE = StatusCode(141, 3);
constexpr long EXECUTIONCONTEXT_ERROR_MEMALLOC_FAILED = StatusCode(141, 4);
constexpr long EXECUTIONCONTEXT_ERROR_NULL_POINTER = StatusCode(141, 5);
constexpr long EXECUTIONCONTEXT_ERROR_INSUFFICIENT_BUFFER = StatusCode(141, 6);
constexpr long EXECUTIONCONTEXT_ERROR_NOT_INITIALIZED = StatusCode(141, 7);
constexpr long EXECUTIONCONTEXT_ERROR_ALREADY_INITIALIZED = StatusCode(141, 8);
constexpr long EXECUTIONCONTEXT_ERROR_UNEXPECTED = StatusCode(141, 9);
// NO_INSTANCE is not one of the shared indices. It is 10 here, in GLOBAL and in several other
// blocks, but 11 in PUBLICPROXIES, so its code cannot be worked out for a family without looking
// at the block.
constexpr long EXECUTIONCONTEXT_ERROR_NO_INSTANCE = StatusCode(141, 10);
constexpr long EXECUTIONCONTEXT_ERROR_UNKNOWN = StatusCode(141, 11);

// Family 142: TIMERLIST
constexpr long TIMERLIST_ERROR_NOT_IMPLEMENTED = StatusCode(142, 1);
constexpr long TIMERLIST_ERROR_BAD_PARAMETER = StatusCode(142, 2);
constexpr long TIMERLIST_ERROR_BAD_HANDLE = StatusCode(142, 3);
constexpr long TIMERLIST_ERROR_MEMALLOC_FAILED = StatusCode(142, 4);
constexpr long TIMERLIST_ERROR_NULL_POINTER = StatusCode(142, 5);
constexpr long TIMERLIST_ERROR_INSUFFICIENT_BUFFER = StatusCode(142, 6);
constexpr long TIMERLIST_ERROR_NOT_INITIALIZED = StatusCode(142, 7);
constexpr long TIMERLIST_ERROR_ALREADY_INITIALIZED = StatusCode(142, 8);
constexpr long TIMERLIST_ERROR_UNEXPECTED = StatusCode(142, 9);
// 142 is 0x8E, so this is 0xFE8E000A. It is the only error of the family's own, which leaves
// UNKNOWN at 11, as low as it gets in this header.
constexpr long TIMERLIST_ERROR_TIMER_NOT_FOUND = StatusCode(142, 10);
constexpr long TIMERLIST_ERROR_UNKNOWN = StatusCode(142, 11);

// Family 158: CSTORAGEPATH
constexpr long CSTORAGEPATH_ERROR_NOT_IMPLEMENTED = StatusCode(158, 1);
// 158 is 0x9E, which gives 0xFE9E0002. Families from 128 on set the top bit of their byte, yet the
// sum stays within 32 bits: family 255 with the largest 16-bit index makes 0xFEFFFFFF.
constexpr long CSTORAGEPATH_ERROR_BAD_PARAMETER = StatusCode(158, 2);
constexpr long CSTORAGEPATH_ERROR_BAD_HANDLE = StatusCode(158, 3);
constexpr long CSTORAGEPATH_ERROR_MEMALLOC_FAILED = StatusCode(158, 4);
constexpr long CSTORAGEPATH_ERROR_NULL_POINTER = StatusCode(158, 5);
constexpr long CSTORAGEPATH_ERROR_INSUFFICIENT_BUFFER = StatusCode(158, 6);
constexpr long CSTORAGEPATH_ERROR_NOT_INITIALIZED = StatusCode(158, 7);
constexpr long CSTORAGEPATH_ERROR_ALREADY_INITIALIZED = StatusCode(158, 8);
constexpr long CSTORAGEPATH_ERROR_UNEXPECTED = StatusCode(158, 9);
constexpr long CSTORAGEPATH_ERROR_NO_INSTANCE = StatusCode(158, 10);
constexpr long CSTORAGEPATH_ERROR_GETTEMPPATH_FAILED = StatusCode(158, 11);
// This code and the shared INSUFFICIENT_BUFFER are both about size, yet they are different
// numbers, 0xFE9E000C and 0xFE9E0006, and a test for one does not cover the other.
constexpr long CSTORAGEPATH_ERROR_TEMPPATH_TOO_BIG = StatusCode(158, 12);
constexpr long CSTORAGEPATH_ERROR_UNKNOWN = StatusCode(158, 13);

// Family 167: VPNSTATSWRITER
constexpr long VPNSTATSWRITER_ERROR_NOT_IMPLEMENTED = StatusCode(167, 1);
constexpr long VPNSTATSWRITER_ERROR_BAD_PARAMETER = StatusCode(167, 2);
constexpr long VPNSTATSWRITER_ERROR_BAD_HANDLE = StatusCode(167, 3);
constexpr long VPNSTATSWRITER_ERROR_MEMALLOC_FAILED = StatusCode(167, 4);
constexpr long VPNSTATSWRITER_ERROR_NULL_POINTER = StatusCode(167, 5);
constexpr long VPNSTATSWRITER_ERROR_INSUFFICIENT_BUFFER = StatusCode(167, 6);
constexpr long VPNSTATSWRITER_ERROR_NOT_INITIALIZED = StatusCode(167, 7);
constexpr long VPNSTATSWRITER_ERROR_ALREADY_INITIALIZED = StatusCode(167, 8);
constexpr long VPNSTATSWRITER_ERROR_UNEXPECTED = StatusCode(167, 9);
constexpr long VPNSTATSWRITER_ERROR_STRINGSTEAM_FAILURE = StatusCode(167, 10);
// 167 is 0xA7, so this is 0xFEA7000B. It says that an open failed but not why; errno has to be
// logged before a later call overwrites it.
constexpr long VPNSTATSWRITER_ERROR_FILE_OPEN_FAILURE = StatusCode(167, 11);
constexpr long VPNSTATSWRITER_ERROR_UNKNOWN = StatusCode(167, 12);

// Family 209: EVENTMGR
constexpr long EVENTMGR_ERROR_NOT_IMPLEMENTED = StatusCode(209, 1);
// 209 is 0xD1, so the block begins at 0xFED10001 and ends at 0xFED1000B.
constexpr long EVENTMGR_ERROR_BAD_PARAMETER = StatusCode(209, 2);
constexpr long EVENTMGR_ERROR_BAD_HANDLE = StatusCode(209, 3);
constexpr long EVENTMGR_ERROR_MEMALLOC_FAILED = StatusCode(209, 4);
constexpr long EVENTMGR_ERROR_NULL_POINTER = StatusCode(209, 5);
constexpr long EVENTMGR_ERROR_INSUFFICIENT_BUFFER = StatusCode(209, 6);
constexpr long EVENTMGR_ERROR_NOT_INITIALIZED = StatusCode(209, 7);
constexpr long EVENTMGR_ERROR_ALREADY_INITIALIZED = StatusCode(209, 8);
constexpr long EVENTMGR_ERROR_UNEXPECTED = StatusCode(209, 9);
// Names a pending state, but the value, 0xFED1000A, is non-zero like an error. Code that wants to
// treat a pending logout differently has to check for it before its general failure test.
constexpr long EVENTMGR_ERROR_SSO_LOGOUT_PENDING = StatusCode(209, 10);
constexpr long EVENTMGR_ERROR_UNKNOWN = StatusCode(209, 11);

// Family 222: APPLOGCUSTOMCONFIG
constexpr long APPLOGCUSTOMCONFIG_ERROR_NOT_IMPLEMENTED = StatusCode(222, 1);
// 222 is 0xDE, the highest family number in this header, so the codes from 0xFEDE0001 to
// 0xFEDE000D are the largest values defined here.
constexpr long APPLOGCUSTOMCONFIG_ERROR_BAD_PARAMETER = StatusCode(222, 2);
constexpr long APPLOGCUSTOMCONFIG_ERROR_BAD_HANDLE = StatusCode(222, 3);
constexpr long APPLOGCUSTOMCONFIG_ERROR_MEMALLOC_FAILED = StatusCode(222, 4);
constexpr long APPLOGCUSTOMCONFIG_ERROR_NULL_POINTER = StatusCode(222, 5);
constexpr long APPLOGCUSTOMCONFIG_ERROR_INSUFFICIENT_BUFFER = StatusCode(222, 6);
constexpr long APPLOGCUSTOMCONFIG_ERROR_NOT_INITIALIZED = StatusCode(222, 7);
constexpr long APPLOGCUSTOMCONFIG_ERROR_ALREADY_INITIALIZED = StatusCode(222, 8);
constexpr long APPLOGCUSTOMCONFIG_ERROR_UNEXPECTED = StatusCode(222, 9);
// Three outcomes for the file have separate codes: not readable is 10, unable to open is 11 and
// not found is 12, or 0xFEDE000A to 0xFEDE000C. Code that accepts an absent file needs to test
// only the last.
constexpr long APPLOGCUSTOMCONFIG_ERROR_CONFIG_FILE_NOT_READABLE = StatusCode(222, 10);
constexpr long APPLOGCUSTOMCONFIG_ERROR_UNABLE_TO_OPEN_CONFIG_FILE = StatusCode(222, 11);
constexpr long APPLOGCUSTOMCONFIG_ERROR_CONFIG_FILE_NOT_FOUND = StatusCode(222, 12);
constexpr long APPLOGCUSTOMCONFIG_ERROR_UNKNOWN = StatusCode(222, 13);

// Family 162: IPADDRLIST
constexpr long IPADDRLIST_ERROR_NOT_IMPLEMENTED = StatusCode(162, 1);
// 162 is 0xA2. This block stands after family 222 and is followed by family 20, so the blocks are
// not sorted by number. Before a new family gets a number, the whole header has to be searched for
// it, or two families would yield equal codes.
constexpr long IPADDRLIST_ERROR_BAD_PARAMETER = StatusCode(162, 2);
constexpr long IPADDRLIST_ERROR_BAD_HANDLE = StatusCode(162, 3);
constexpr long IPADDRLIST_ERROR_MEMALLOC_FAILED = StatusCode(162, 4);
constexpr long IPADDRLIST_ERROR_NULL_POINTER = StatusCode(162, 5);
constexpr long IPADDRLIST_ERROR_INSUFFICIENT_BUFFER = StatusCode(162, 6);
constexpr long IPADDRLIST_ERROR_NOT_INITIALIZED = StatusCode(162, 7);
constexpr long IPADDRLIST_ERROR_ALREADY_INITIALIZED = StatusCode(162, 8);
constexpr long IPADDRLIST_ERROR_UNEXPECTED = StatusCode(162, 9);
constexpr long IPADDRLIST_ERROR_NOT_FOUND = StatusCode(162, 10);
constexpr long IPADDRLIST_ERROR_ALREADY_IN_LIST = StatusCode(162, 11);
constexpr long IPADDRLIST_ERROR_UNKNOWN = StatusCode(162, 12);

// Family 20: DATACRYPT
constexpr long DATACRYPT_ERROR_NOT_IMPLEMENTED = StatusCode(20, 1);
// 20 is 0x14, so this is 0xFE140002. The decimal 20 in the source must not be read as the
// hexadecimal digits 20, which would be family 32.
constexpr long DATACRYPT_ERROR_BAD_PARAMETER = StatusCode(20, 2);
constexpr long DATACRYPT_ERROR_BAD_HANDLE = StatusCode(20, 3);
constexpr long DATACRYPT_ERROR_MEMALLOC_FAILED = StatusCode(20, 4);
constexpr long DATACRYPT_ERROR_NULL_POINTER = StatusCode(20, 5);
// IDataCrypt describes how such a code is used: an output that is null or too small gives its
// family's INSUFFICIENT_BUFFER with outLength set to the size needed. The caller can then provide
// that much room and call again. The value here is 0xFE140006, and the same-named code of another
// family does not compare equal to it.
constexpr long DATACRYPT_ERROR_INSUFFICIENT_BUFFER = StatusCode(20, 6);
constexpr long DATACRYPT_ERROR_NOT_INITIALIZED = StatusCode(20, 7);
constexpr long DATACRYPT_ERROR_ALREADY_INITIALIZED = StatusCode(20, 8);
constexpr long DATACRYPT_ERROR_UNEXPECTED = StatusCode(20, 9);
// Encrypting has 0xFE14000A and decrypting 0xFE14000B, so the status alone shows the direction
// that failed.
constexpr long DATACRYPT_ERROR_ENCRYPTING = StatusCode(20, 10);
constexpr long DATACRYPT_ERROR_DECRYPTING = StatusCode(20, 11);
constexpr long DATACRYPT_ERROR_MEMFREE = StatusCode(20, 12);
constexpr long DATACRYPT_ERROR_LOADLIBRARY = StatusCode(20, 13);
constexpr long DATACRYPT_ERROR_GETPROCADDR = StatusCode(20, 14);
constexpr long DATACRYPT_ERROR_UNKNOWN = StatusCode(20, 15);

// Family 48: HASH
constexpr long HASH_ERROR_NOT_IMPLEMENTED = StatusCode(48, 1);
constexpr long HASH_ERROR_BAD_PARAMETER = StatusCode(48, 2);
constexpr long HASH_ERROR_BAD_HANDLE = StatusCode(48, 3);
constexpr long HASH_ERROR_MEMALLOC_FAILED = StatusCode(48, 4);
constexpr long HASH_ERROR_NULL_POINTER = StatusCode(48, 5);
constexpr long HASH_ERROR_INSUFFICIENT_BUFFER = StatusCode(48, 6);
constexpr long HASH_ERROR_NOT_INITIALIZED = StatusCode(48, 7);
constexpr long HASH_ERROR_ALREADY_INITIALIZED = StatusCode(48, 8);
constexpr long HASH_ERROR_UNEXPECTED = StatusCode(48, 9);
constexpr long HASH_ERROR_GET_DIGEST = StatusCode(48, 10);
// Not the same as the shared NOT_INITIALIZED: index 7, 0xFE300007, is for use before a set-up,
// while index 11, 0xFE30000B, is for a set-up that failed. 48 is 0x30.
constexpr long HASH_ERROR_INIT = StatusCode(48, 11);
constexpr long HASH_ERROR_UPDATE = StatusCode(48, 12);
constexpr long HASH_ERROR_GET_HASH = StatusCode(48, 13);
constexpr long HASH_ERROR_IO = StatusCode(48, 14);
// Index 15, 0xFE30000F, speaks of the algorithm asked for; the shared NOT_IMPLEMENTED, 0xFE300001,
// is a separate code, so a caller that wants to try another algorithm has to test this one.
constexpr long HASH_ERROR_ALGORITHM_NOT_SUPPORTED = StatusCode(48, 15);
constexpr long HASH_ERROR_UNKNOWN = StatusCode(48, 16);

// Family 53: FIPSVERIFIER
constexpr long FIPSVERIFIER_ERROR_NOT_IMPLEMENTED = StatusCode(53, 1);
constexpr long FIPSVERIFIER_ERROR_BAD_PARAMETER = StatusCode(53, 2);
constexpr long FIPSVERIFIER_ERROR_BAD_HANDLE = StatusCode(53, 3);
constexpr long FIPSVERIFIER_ERROR_MEMALLOC_FAILED = StatusCode(53, 4);
constexpr long FIPSVERIFIER_ERROR_NULL_POINTER = StatusCode(53, 5);
constexpr long FIPSVERIFIER_ERROR_INSUFFICIENT_BUFFER = StatusCode(53, 6);
constexpr long FIPSVERIFIER_ERROR_NOT_INITIALIZED = StatusCode(53, 7);
constexpr long FIPSVERIFIER_ERROR_ALREADY_INITIALIZED = StatusCode(53, 8);
constexpr long FIPSVERIFIER_ERROR_UNEXPECTED = StatusCode(53, 9);
// 53 is 0x35, so this is 0xFE35000A. It too stands beside NOT_IMPLEMENTED, 0xFE350001, and a test
// for one does not catch the other.
constexpr long FIPSVERIFIER_ERROR_UNSUPPORTED_PLATFORM = StatusCode(53, 10);
constexpr long FIPSVERIFIER_ERROR_REGISTRY_ACCESS = StatusCode(53, 11);
constexpr long FIPSVERIFIER_ERROR_BAD_FIPS_MODE_REGISTRY = StatusCode(53, 12);
constexpr long FIPSVERIFIER_ERROR_OPENSSL_VERIFICATION_FAILED = StatusCode(53, 13);
constexpr long FIPSVERIFIER_ERROR_UNKNOWN = StatusCode(53, 14);

// Family 89: OPENSSLUTILITY
constexpr long OPENSSLUTILITY_ERROR_NOT_IMPLEMENTED = StatusCode(89, 1);
constexpr long OPENSSLUTILITY_ERROR_BAD_PARAMETER = StatusCode(89, 2);
constexpr long OPENSSLUTILITY_ERROR_BAD_HANDLE = StatusCode(89, 3);
constexpr long OPENSSLUTILITY_ERROR_MEMALLOC_FAILED = StatusCode(89, 4);
constexpr long OPENSSLUTILITY_ERROR_NULL_POINTER = StatusCode(89, 5);
constexpr long OPENSSLUTILITY_ERROR_INSUFFICIENT_BUFFER = StatusCode(89, 6);
constexpr long OPENSSLUTILITY_ERROR_NOT_INITIALIZED = StatusCode(89, 7);
constexpr long OPENSSLUTILITY_ERROR_ALREADY_INITIALIZED = StatusCode(89, 8);
constexpr long OPENSSLUTILITY_ERROR_UNEXPECTED = StatusCode(89, 9);
constexpr long OPENSSLUTILITY_ERROR_OPENSSL_LIBRARY = StatusCode(89, 10);
constexpr long OPENSSLUTILITY_ERROR_UNKNOWN = StatusCode(89, 11);

// Family 115: OBFUSCATIONMGR
constexpr long OBFUSCATIONMGR_ERROR_NOT_IMPLEMENTED = StatusCode(115, 1);
constexpr long OBFUSCATIONMGR_ERROR_BAD_PARAMETER = StatusCode(115, 2);
constexpr long OBFUSCATIONMGR_ERROR_BAD_HANDLE = StatusCode(115, 3);
constexpr long OBFUSCATIONMGR_ERROR_MEMALLOC_FAILED = StatusCode(115, 4);
constexpr long OBFUSCATIONMGR_ERROR_NULL_POINTER = StatusCode(115, 5);
constexpr long OBFUSCATIONMGR_ERROR_INSUFFICIENT_BUFFER = StatusCode(115, 6);
constexpr long OBFUSCATIONMGR_ERROR_NOT_INITIALIZED = StatusCode(115, 7);
constexpr long OBFUSCATIONMGR_ERROR_ALREADY_INITIALIZED = StatusCode(115, 8);
constexpr long OBFUSCATIONMGR_ERROR_UNEXPECTED = StatusCode(115, 9);
constexpr long OBFUSCATIONMGR_ERROR_OPENSSL_LIB = StatusCode(115, 10);
// 115 is 0x73. A missing private key is 0xFE73000B and a missing symmetric key 0xFE73000C, so a
// test for a missing key has to name the kind it means.
constexpr long OBFUSCATIONMGR_ERROR_NO_PRIVATE_KEY = StatusCode(115, 11);
constexpr long OBFUSCATIONMGR_ERROR_SYMMETRIC_KEY_NOT_FOUND = StatusCode(115, 12);
constexpr long OBFUSCATIONMGR_ERROR_DUPLICATE_SYMMETRIC_KEY = StatusCode(115, 13);
constexpr long OBFUSCATIONMGR_ERROR_UNKNOWN = StatusCode(115, 14);

// Family 4: IPCTRANSPORT
constexpr long IPCTRANSPORT_ERROR_NOT_IMPLEMENTED = StatusCode(4, 1);
// 4 is a single hexadecimal digit, but the family still fills two places: 0xFE040002. The leading
// zero counts when a code is read, since the digits 40 would mean family 64.
constexpr long IPCTRANSPORT_ERROR_BAD_PARAMETER = StatusCode(4, 2);
constexpr long IPCTRANSPORT_ERROR_BAD_HANDLE = StatusCode(4, 3);
constexpr long IPCTRANSPORT_ERROR_MEMALLOC_FAILED = StatusCode(4, 4);
constexpr long IPCTRANSPORT_ERROR_NULL_POINTER = StatusCode(4, 5);
constexpr long IPCTRANSPORT_ERROR_INSUFFICIENT_BUFFER = StatusCode(4, 6);
constexpr long IPCTRANSPORT_ERROR_NOT_INITIALIZED = StatusCode(4, 7);
constexpr long IPCTRANSPORT_ERROR_ALREADY_INITIALIZED = StatusCode(4, 8);
constexpr long IPCTRANSPORT_ERROR_UNEXPECTED = StatusCode(4, 9);
constexpr long IPCTRANSPORT_ERROR_TRANSPORT_ALREADY_IN_USE = StatusCode(4, 10);
constexpr long IPCTRANSPORT_ERROR_RESPONSE_INFO_NOT_FOUND = StatusCode(4, 11);
// A mismatched read is index 12, 0xFE04000C, and a read of too few bytes is index 14, 0xFE04000E.
// The code between them, index 13, belongs to writing, so the read errors cannot be tested as a
// range.
constexpr long IPCTRANSPORT_ERROR_MISMATCHED_BYTES_READ = StatusCode(4, 12);
constexpr long IPCTRANSPORT_ERROR_MISMATCHED_BYTES_WRITTEN = StatusCode(4, 13);
constexpr long IPCTRANSPORT_ERROR_TOO_FEW_BYTES_READ = StatusCode(4, 14);
constexpr long IPCTRANSPORT_ERROR_SOCKET_TRANSPORT_FAILURE = StatusCode(4, 15);
constexpr long IPCTRANSPORT_ERROR_PEER_SHUTTING_DOWN = StatusCode(4, 16);
constexpr long IPCTRANSPORT_ERROR_NOT_DEPOT_TRANSPORT = StatusCode(4, 17);
constexpr long IPCTRANSPORT_ERROR_BAD_ID_TAG = StatusCode(4, 18);
constexpr long IPCTRANSPORT_ERROR_INVALID_MESSAGE_LENGTH = StatusCode(4, 19);
// Its counterpart NOT_DEPOT_TRANSPORT is index 17, three places up: 0xFE040011 against 0xFE040014
// here. Related errors need not be neighbours, so the whole block has to be looked through before
// an error is added.
constexpr long IPCTRANSPORT_ERROR_NOT_PEER_TRANSPORT = StatusCode(4, 20);
constexpr long IPCTRANSPORT_ERROR_UNKNOWN = StatusCode(4, 21);

// Family 5: IPCDEPOT
constexpr long IPCDEPOT_ERROR_NOT_IMPLEMENTED = StatusCode(5, 1);
constexpr long IPCDEPOT_ERROR_BAD_PARAMETER = StatusCode(5, 2);
constexpr long IPCDEPOT_ERROR_BAD_HANDLE = StatusCode(5, 3);
constexpr long IPCDEPOT_ERROR_MEMALLOC_FAILED = StatusCode(5, 4);
constexpr long IPCDEPOT_ERROR_NULL_POINTER = StatusCode(5, 5);
constexpr long IPCDEPOT_ERROR_INSUFFICIENT_BUFFER = StatusCode(5, 6);
constexpr long IPCDEPOT_ERROR_NOT_INITIALIZED = StatusCode(5, 7);
constexpr long IPCDEPOT_ERROR_ALREADY_INITIALIZED = StatusCode(5, 8);
constexpr long IPCDEPOT_ERROR_UNEXPECTED = StatusCode(5, 9);
constexpr long IPCDEPOT_ERROR_NO_INSTANCE = StatusCode(5, 10);
constexpr long IPCDEPOT_ERROR_INSTANCE_ALREADY_EXISTS = StatusCode(5, 11);
// IPCTRANSPORT has an error of the same name, but at index 10: 0xFE04000A there and 0xFE05000C
// here. A status passed up from one family does not match the constant of the other.
constexpr long IPCDEPOT_ERROR_TRANSPORT_ALREADY_IN_USE = StatusCode(5, 12);
constexpr long IPCDEPOT_ERROR_NO_LISTENING_TRANSPORT = StatusCode(5, 13);
// An ordinary error of the family at index 14, not the closing _ERROR_UNKNOWN, which is index 19
// here. A text search for IPCDEPOT_ERROR_UNKNOWN finds both.
constexpr long IPCDEPOT_ERROR_UNKNOWN_TRANSPORT = StatusCode(5, 14);
constexpr long IPCDEPOT_ERROR_CB_ALREADY_REGISTERED_FOR_MESSAGE_TYPE = StatusCode(5, 15);
constexpr long IPCDEPOT_ERROR_DID_NOT_BIND_TO_CORRECT_ADDRESS = StatusCode(5, 16);
constexpr long IPCDEPOT_ERROR_REQUEST_FOR_NON_EXCL_MSG_TYPE = StatusCode(5, 17);
constexpr long IPCDEPOT_ERROR_DID_NOT_BIND_TO_CORRECT_PORT = StatusCode(5, 18);
constexpr long IPCDEPOT_ERROR_UNKNOWN = StatusCode(5, 19);

// Family 30: SOCKETTRANSPORT
constexpr long SOCKETTRANSPORT_ERROR_NOT_IMPLEMENTED = StatusCode(30, 1);
// 30 is 0x1E, so the block covers 0xFE1E0001 to 0xFE1E0030. The last two digits, 30, are index 48
// in hexadecimal and only look like the family number.
constexpr long SOCKETTRANSPORT_ERROR_BAD_PARAMETER = StatusCode(30, 2);
constexpr long SOCKETTRANSPORT_ERROR_BAD_HANDLE = StatusCode(30, 3);
constexpr long SOCKETTRANSPORT_ERROR_MEMALLOC_FAILED = StatusCode(30, 4);
constexpr long SOCKETTRANSPORT_ERROR_NULL_POINTER = StatusCode(30, 5);
constexpr long SOCKETTRANSPORT_ERROR_INSUFFICIENT_BUFFER = StatusCode(30, 6);
constexpr long SOCKETTRANSPORT_ERROR_NOT_INITIALIZED = StatusCode(30, 7);
constexpr long SOCKETTRANSPORT_ERROR_ALREADY_INITIALIZED = StatusCode(30, 8);
constexpr long SOCKETTRANSPORT_ERROR_UNEXPECTED = StatusCode(30, 9);
constexpr long SOCKETTRANSPORT_ERROR_READ = StatusCode(30, 10);
constexpr long SOCKETTRANSPORT_ERROR_WRITE = StatusCode(30, 11);
constexpr long SOCKETTRANSPORT_ERROR_CONNECT = StatusCode(30, 12);
constexpr long SOCKETTRANSPORT_ERROR_EVENT_SELECT = StatusCode(30, 13);
constexpr long SOCKETTRANSPORT_ERROR_SOCKET_ATTRIBUTES = StatusCode(30, 14);
constexpr long SOCKETTRANSPORT_ERROR_SHUTDOWN_TIMEOUT = StatusCode(30, 15);
// Shutdown at index 16, terminated at 24 and closed at 41 are three codes: 0xFE1E0010, 0xFE1E0018
// and 0xFE1E0029. Code that asks whether the transport is gone has to decide which of them count.
constexpr long SOCKETTRANSPORT_ERROR_TRANSPORT_SHUTDOWN = StatusCode(30, 16);
constexpr long SOCKETTRANSPORT_ERROR_GETSOCKNAME = StatusCode(30, 17);
constexpr long SOCKETTRANSPORT_ERROR_MULTIPLE_READS = StatusCode(30, 18);
constexpr long SOCKETTRANSPORT_ERROR_MAX_WRITES = StatusCode(30, 19);
constexpr long SOCKETTRANSPORT_ERROR_LISTEN = StatusCode(30, 20);
constexpr long SOCKETTRANSPORT_ERROR_SOCKET_ALREADY_IN_USE = StatusCode(30, 21);
constexpr long SOCKETTRANSPORT_ERROR_ACCEPT = StatusCode(30, 22);
constexpr long SOCKETTRANSPORT_ERROR_SOCKET = StatusCode(30, 23);
constexpr long SOCKETTRANSPORT_ERROR_TRANSPORT_TERMINATED = StatusCode(30, 24);
constexpr long SOCKETTRANSPORT_ERROR_INVALID_SOCKET_TYPE = StatusCode(30, 25);
constexpr long SOCKETTRANSPORT_ERROR_SNDBUF = StatusCode(30, 26);
constexpr long SOCKETTRANSPORT_ERROR_RCVBUF = StatusCode(30, 27);
constexpr long SOCKETTRANSPORT_ERROR_ENUM_NETWORK_EVENTS = StatusCode(30, 28);
constexpr long SOCKETTRANSPORT_ERROR_TCPNODELAY = StatusCode(30, 29);
constexpr long SOCKETTRANSPORT_ERROR_LINGER = StatusCode(30, 30);
constexpr long SOCKETTRANSPORT_ERROR_REUSEADDR = StatusCode(30, 31);
constexpr long SOCKETTRANSPORT_ERROR_BIND = StatusCode(30, 32);
constexpr long SOCKETTRANSPORT_ERROR_NO_SOCKET_HANDLE = StatusCode(30, 33);
constexpr long SOCKETTRANSPORT_ERROR_CONNECTION_PENDING = StatusCode(30, 34);
constexpr long SOCKETTRANSPORT_ERROR_FD_CLOEXEC = StatusCode(30, 35);
// Several codes concern a connect: CONNECT at index 12, CONNECTION_PENDING at 34, this one at 36
// and CONNECT_CANCELED at 45, or 0xFE1E000C, 0xFE1E0022, 0xFE1E0024 and 0xFE1E002D. A test for
// CONNECT alone misses the others.
constexpr long SOCKETTRANSPORT_ERROR_CONNECT_TIMEOUT = StatusCode(30, 36);
constexpr long SOCKETTRANSPORT_ERROR_DISABLE_SIGPIPE = StatusCode(30, 37);
// Index 38 is 0x26, so this is 0xFE1E0026. A write that would block can be tried again once the
// socket is writable, so it has to be told apart from the general WRITE error, 0xFE1E000B.
constexpr long SOCKETTRANSPORT_ERROR_WRITE_WOULD_BLOCK = StatusCode(30, 38);
constexpr long SOCKETTRANSPORT_ERROR_LOCAL_PROXY_CONNECT_DISALLOWED = StatusCode(30, 39);
constexpr long SOCKETTRANSPORT_ERROR_GET_RESULT_FAILURE = StatusCode(30, 40);
constexpr long SOCKETTRANSPORT_ERROR_TRANSPORT_CLOSED = StatusCode(30, 41);
constexpr long SOCKETTRANSPORT_ERROR_SHUTDOWN_FAILURE = StatusCode(30, 42);
constexpr long SOCKETTRANSPORT_ERROR_READSTREAMSETPROPERTY_FAILED = StatusCode(30, 43);
constexpr long SOCKETTRANSPORT_ERROR_READSTREAMOPEN_FAILED = StatusCode(30, 44);
constexpr long SOCKETTRANSPORT_ERROR_CONNECT_CANCELED = StatusCode(30, 45);
constexpr long SOCKETTRANSPORT_ERROR_DISABLE_PMTU = StatusCode(30, 46);
// Spelled with a double L, unlike CONNECT_CANCELED; each name has to be used as it stands. The
// values are 0xFE1E002F here and 0xFE1E002D there.
constexpr long SOCKETTRANSPORT_ERROR_READ_CANCELLED = StatusCode(30, 47);
constexpr long SOCKETTRANSPORT_ERROR_UNKNOWN = StatusCode(30, 48);

// Family 178: CERTIFICATEINFO
constexpr long CERTIFICATEINFO_ERROR_NOT_IMPLEMENTED = StatusCode(178, 1);
constexpr long CERTIFICATEINFO_ERROR_BAD_PARAMETER = StatusCode(178, 2);
constexpr long CERTIFICATEINFO_ERROR_BAD_HANDLE = StatusCode(178, 3);
constexpr long CERTIFICATEINFO_ERROR_MEMALLOC_FAILED = StatusCode(178, 4);
constexpr long CERTIFICATEINFO_ERROR_NULL_POINTER = StatusCode(178, 5);
constexpr long CERTIFICATEINFO_ERROR_INSUFFICIENT_BUFFER = StatusCode(178, 6);
constexpr long CERTIFICATEINFO_ERROR_NOT_INITIALIZED = StatusCode(178, 7);
constexpr long CERTIFICATEINFO_ERROR_ALREADY_INITIALIZED = StatusCode(178, 8);
constexpr long CERTIFICATEINFO_ERROR_UNEXPECTED = StatusCode(178, 9);
// 178 is 0xB2, so this is 0xFEB2000A. TLV has NO_ATTRIBUTE at index 16, 0xFE110010; a TLV status
// handed on unchanged does not match this constant.
constexpr long CERTIFICATEINFO_ERROR_NO_ATTRIBUTE = StatusCode(178, 10);
constexpr long CERTIFICATEINFO_ERROR_NO_DATA = StatusCode(178, 11);
constexpr long CERTIFICATEINFO_ERROR_UNKNOWN = StatusCode(178, 12);

// Family 50: PREFERENCEMGR
constexpr long PREFERENCEMGR_ERROR_NOT_IMPLEMENTED = StatusCode(50, 1);
constexpr long PREFERENCEMGR_ERROR_BAD_PARAMETER = StatusCode(50, 2);
constexpr long PREFERENCEMGR_ERROR_BAD_HANDLE = StatusCode(50, 3);
constexpr long PREFERENCEMGR_ERROR_MEMALLOC_FAILED = StatusCode(50, 4);
constexpr long PREFERENCEMGR_ERROR_NULL_POINTER = StatusCode(50, 5);
constexpr long PREFERENCEMGR_ERROR_INSUFFICIENT_BUFFER = StatusCode(50, 6);
constexpr long PREFERENCEMGR_ERROR_NOT_INITIALIZED = StatusCode(50, 7);
constexpr long PREFERENCEMGR_ERROR_ALREADY_INITIALIZED = StatusCode(50, 8);
constexpr long PREFERENCEMGR_ERROR_UNEXPECTED = StatusCode(50, 9);
constexpr long PREFERENCEMGR_ERROR_NO_INSTANCE = StatusCode(50, 10);
// 50 is 0x32. One preference that was not found, 0xFE32000B, is kept apart from preferences that
// were not loaded, 0xFE32000C; using a default value may suit the first and hide the second.
constexpr long PREFERENCEMGR_ERROR_PREFERENCE_NOT_FOUND = StatusCode(50, 11);
constexpr long PREFERENCEMGR_ERROR_PREFERENCES_NOT_LOADED = StatusCode(50, 12);
constexpr long PREFERENCEMGR_ERROR_NO_USER = StatusCode(50, 13);
constexpr long PREFERENCEMGR_ERROR_NOT_IN_PRIVILEGED_MODE = StatusCode(50, 14);
constexpr long PREFERENCEMGR_ERROR_NOT_ALLOWED = StatusCode(50, 15);
constexpr long PREFERENCEMGR_ERROR_LOCAL_POLICY_LOAD_FAILED = StatusCode(50, 16);
constexpr long PREFERENCEMGR_ERROR_DUPLICATE_CB_IFC = StatusCode(50, 17);
constexpr long PREFERENCEMGR_ERROR_GET_LOCAL_POLICY_LOCATION_FAILED = StatusCode(50, 18);
constexpr long PREFERENCEMGR_ERROR_UNKNOWN = StatusCode(50, 19);

// Family 182: XMLLOCALKLPOLMGR
constexpr long XMLLOCALKLPOLMGR_ERROR_NOT_IMPLEMENTED = StatusCode(182, 1);
// 182 is 0xB6. With NO_INSTANCE as the only error of its own, the block runs from 0xFEB60001 to
// 0xFEB6000B.
constexpr long XMLLOCALKLPOLMGR_ERROR_BAD_PARAMETER = StatusCode(182, 2);
constexpr long XMLLOCALKLPOLMGR_ERROR_BAD_HANDLE = StatusCode(182, 3);
constexpr long XMLLOCALKLPOLMGR_ERROR_MEMALLOC_FAILED = StatusCode(182, 4);
constexpr long XMLLOCALKLPOLMGR_ERROR_NULL_POINTER = StatusCode(182, 5);
constexpr long XMLLOCALKLPOLMGR_ERROR_INSUFFICIENT_BUFFER = StatusCode(182, 6);
constexpr long XMLLOCALKLPOLMGR_ERROR_NOT_INITIALIZED = StatusCode(182, 7);
constexpr long XMLLOCALKLPOLMGR_ERROR_ALREADY_INITIALIZED = StatusCode(182, 8);
constexpr long XMLLOCALKLPOLMGR_ERROR_UNEXPECTED = StatusCode(182, 9);
constexpr long XMLLOCALKLPOLMGR_ERROR_NO_INSTANCE = StatusCode(182, 10);
constexpr long XMLLOCALKLPOLMGR_ERROR_UNKNOWN = StatusCode(182, 11);

// Family 114: PROFILEMGR
constexpr long PROFILEMGR_ERROR_NOT_IMPLEMENTED = StatusCode(114, 1);
constexpr long PROFILEMGR_ERROR_BAD_PARAMETER = StatusCode(114, 2);
constexpr long PROFILEMGR_ERROR_BAD_HANDLE = StatusCode(114, 3);
constexpr long PROFILEMGR_ERROR_MEMALLOC_FAILED = StatusCode(114, 4);
constexpr long PROFILEMGR_ERROR_NULL_POINTER = StatusCode(114, 5);
constexpr long PROFILEMGR_ERROR_INSUFFICIENT_BUFFER = StatusCode(114, 6);
constexpr long PROFILEMGR_ERROR_NOT_INITIALIZED = StatusCode(114, 7);
constexpr long PROFILEMGR_ERROR_ALREADY_INITIALIZED = StatusCode(114, 8);
constexpr long PROFILEMGR_ERROR_UNEXPECTED = StatusCode(114, 9);
constexpr long PROFILEMGR_ERROR_HOST_PROFILE_NOT_FOUND = StatusCode(114, 10);
constexpr long PROFILEMGR_ERROR_HOST_ADDRESS_NOT_FOUND_IN_ANY_PROFILE = StatusCode(114, 11);
constexpr long PROFILEMGR_ERROR_UNKNOWN = StatusCode(114, 12);

// Family 69: APIIPC
constexpr long APIIPC_ERROR_NOT_IMPLEMENTED = StatusCode(69, 1);
constexpr long APIIPC_ERROR_BAD_PARAMETER = StatusCode(69, 2);
constexpr long APIIPC_ERROR_BAD_HANDLE = StatusCode(69, 3);
constexpr long APIIPC_ERROR_MEMALLOC_FAILED = StatusCode(69, 4);
constexpr long APIIPC_ERROR_NULL_POINTER = StatusCode(69, 5);
constexpr long APIIPC_ERROR_INSUFFICIENT_BUFFER = StatusCode(69, 6);
constexpr long APIIPC_ERROR_NOT_INITIALIZED = StatusCode(69, 7);
constexpr long APIIPC_ERROR_ALREADY_INITIALIZED = StatusCode(69, 8);
constexpr long APIIPC_ERROR_UNEXPECTED = StatusCode(69, 9);
// 69 is 0x45. A state request that failed is 0xFE45000A, and a state that was not received is
// 0xFE45000B, so the status shows which half of the exchange went wrong.
constexpr long APIIPC_ERROR_STATE_REQUEST_FAILED = StatusCode(69, 10);
constexpr long APIIPC_ERROR_STATE_NOT_RECEIVED = StatusCode(69, 11);
// The name tells of a timer that was started, yet the value, 0xFE45000C, is non-zero like an
// error. Code that checks only for 0 therefore takes it as a failure.
constexpr long APIIPC_ERROR_INIT_IPC_TIMER_INITIATED = StatusCode(69, 12);
constexpr long APIIPC_ERROR_IPC_TERMINATED = StatusCode(69, 13);
constexpr long APIIPC_ERROR_CHECK_SERVICE_FAILED = StatusCode(69, 14);
constexpr long APIIPC_ERROR_UNKNOWN = StatusCode(69, 15);

// Family 10: PUBLICPROXIES
constexpr long PUBLICPROXIES_ERROR_NOT_IMPLEMENTED = StatusCode(10, 1);
// 10 is 0x0A, so this is 0xFE0A0002. Family 10 and index 10 look alike in hexadecimal: 0xFE0A000A
// is index 10 of this family.
constexpr long PUBLICPROXIES_ERROR_BAD_PARAMETER = StatusCode(10, 2);
// Indices 3 to 8 are left out here and in the two blocks that follow, but UNEXPECTED keeps 9 and
// the family's own errors start at 10. Numbering on from 2 would give UNEXPECTED the index that
// means BAD_HANDLE in other families. A shared error added here belongs at its fixed index.
constexpr long PUBLICPROXIES_ERROR_UNEXPECTED = StatusCode(10, 9);
constexpr long PUBLICPROXIES_ERROR_INSTANCE_ALREADY_EXISTS = StatusCode(10, 10);
// Index 11 here, because INSTANCE_ALREADY_EXISTS holds 10. IPCDEPOT has the two the other way
// round, NO_INSTANCE at 10 and INSTANCE_ALREADY_EXISTS at 11, so indices cannot be copied between
// the blocks.
constexpr long PUBLICPROXIES_ERROR_NO_INSTANCE = StatusCode(10, 11);
constexpr long PUBLICPROXIES_ERROR_UNKNOWN = StatusCode(10, 12);

// Family 101: PROXYCOMMON
constexpr long PROXYCOMMON_ERROR_NOT_IMPLEMENTED = StatusCode(101, 1);
constexpr long PROXYCOMMON_ERROR_BAD_PARAMETER = StatusCode(101, 2);
constexpr long PROXYCOMMON_ERROR_UNEXPECTED = StatusCode(101, 9);
// 101 is 0x65, so this is 0xFE65000A. NO_PROXY_SERVER_NAME, index 12, extends the same name but is
// another code, 0xFE65000C.
constexpr long PROXYCOMMON_ERROR_NO_PROXY_SERVER = StatusCode(101, 10);
constexpr long PROXYCOMMON_ERROR_PROXY_NO_HTTPS_PROTOCOL = StatusCode(101, 11);
constexpr long PROXYCOMMON_ERROR_NO_PROXY_SERVER_NAME = StatusCode(101, 12);
constexpr long PROXYCOMMON_ERROR_INVALID_PROXY_PORT_NUMBER = StatusCode(101, 13);
constexpr long PROXYCOMMON_ERROR_PROXY_SETTINGS_IGNORED = StatusCode(101, 14);
constexpr long PROXYCOMMON_ERROR_UNKNOWN = StatusCode(101, 15);

// Family 186: LINUXPROXYUTILITY
constexpr long LINUXPROXYUTILITY_ERROR_NOT_IMPLEMENTED = StatusCode(186, 1);
constexpr long LINUXPROXYUTILITY_ERROR_BAD_PARAMETER = StatusCode(186, 2);
constexpr long LINUXPROXYUTILITY_ERROR_UNEXPECTED = StatusCode(186, 9);
// Has the same name and index as in PROXYCOMMON, but 186 is 0xBA, so this is 0xFEBA000A instead of
// 0xFE65000A. Code that goes on without a proxy after this outcome has to know which family the
// status comes from, or test both.
constexpr long LINUXPROXYUTILITY_ERROR_NO_PROXY_SERVER = StatusCode(186, 10);
constexpr long LINUXPROXYUTILITY_ERROR_NO_ENV_VAR = StatusCode(186, 11);
constexpr long LINUXPROXYUTILITY_ERROR_NO_PROXY_STRING = StatusCode(186, 12);
constexpr long LINUXPROXYUTILITY_ERROR_INCORRECT_SOURCE = StatusCode(186, 13);
// Index 14 closes the block with 0xFEBA000E. A family added below needs a number that no block
// above uses, and one of at most 255 keeps the two-digit form of the family in hexadecimal codes.
constexpr long LINUXPROXYUTILITY_ERROR_UNKNOWN = StatusCode(186, 14);
