# Fails unless a Windows binary imports only DLLs that every Windows system has, so that the
# program runs as the one file it is shipped as.
#   cmake -DOBJDUMP=<objdump> -DBINARY=<exe> -P check_imports.cmake
# Prints the imported DLLs; on failure names each one outside the list below.
cmake_minimum_required(VERSION 3.25)
if(NOT OBJDUMP OR NOT BINARY)
  message(FATAL_ERROR "usage: cmake -DOBJDUMP=<objdump> -DBINARY=<exe> -P check_imports.cmake")
endif()

# The system's own DLLs (upper case), and the API set forwarders of the universal C runtime.
set(system_dlls
  KERNEL32.DLL USER32.DLL GDI32.DLL ADVAPI32.DLL SHELL32.DLL SHLWAPI.DLL COMCTL32.DLL
  COMDLG32.DLL OLE32.DLL OLEAUT32.DLL WS2_32.DLL MSWSOCK.DLL WININET.DLL VERSION.DLL
  MSVCRT.DLL UCRTBASE.DLL NTDLL.DLL MSIMG32.DLL PSAPI.DLL UXTHEME.DLL IMM32.DLL WINMM.DLL
  BCRYPT.DLL CRYPT32.DLL SECUR32.DLL IPHLPAPI.DLL DBGHELP.DLL)
set(system_patterns "^API-MS-WIN-(CRT|CORE)-.*\\.DLL$")

execute_process(COMMAND ${OBJDUMP} -p ${BINARY} RESULT_VARIABLE result OUTPUT_VARIABLE dump
                ERROR_VARIABLE error)
if(NOT result STREQUAL "0")
  message(FATAL_ERROR "${OBJDUMP} -p ${BINARY} failed: ${error}")
endif()
string(REGEX MATCHALL "DLL Name: [^\r\n]+" lines "${dump}")
if(NOT lines)
  message(FATAL_ERROR "${BINARY}: no import table found")
endif()

set(imports)
set(foreign)
foreach(line ${lines})
  string(REGEX REPLACE "^DLL Name: *" "" dll "${line}")
  string(STRIP "${dll}" dll)
  list(APPEND imports ${dll})
  string(TOUPPER "${dll}" upper)
  if(NOT upper IN_LIST system_dlls AND NOT upper MATCHES "${system_patterns}")
    list(APPEND foreign ${dll})
  endif()
endforeach()
list(JOIN imports ", " shown)
message("${BINARY} imports: ${shown}")
if(foreign)
  list(JOIN foreign ", " named)
  message(FATAL_ERROR "imports DLLs outside the system's own: ${named}")
endif()
