#!/usr/bin/env bash
# Checks the include structure of the source tree:
#  - the portable core includes no system header of a platform (windows.h, POSIX headers);
#  - each folder of core/ and platform/ includes only the folders its rule in the rules file
#    allows (cmake/layers.txt), besides itself.
# Usage: check_layers.sh SOURCE_ROOT [RULES_FILE]. Prints every offending include as
# "file:line: includes X (folder F may include: ...)" and exits 1; prints one line and exits 0
# when the tree keeps its layers.
set -u
root=${1:-.}
rules=$(realpath "${2:-$root/cmake/layers.txt}")
cd "$root" || exit 2

status=0

# System headers of a platform never appear in the core.
platform_headers='windows\.h|winsock2?\.h|ws2tcpip\.h|wininet\.h|unistd\.h|pthread\.h|fcntl\.h|poll\.h|netdb\.h|dlfcn\.h|sys/[a-z_]+\.h|arpa/[a-z_]+\.h|netinet/[a-z_]+\.h'
if [ -d core ]; then
  bad=$(grep -rnE "#\s*include\s*[<\"]($platform_headers)[>\"]" core --include='*.h' --include='*.cpp' || true)
  if [ -n "$bad" ]; then
    echo "the core includes platform headers:"
    echo "$bad"
    status=1
  fi
fi

# Every quoted include of a project folder, checked against the rules by awk. Rule keys are
# folders; "X/*" stands for each folder directly below X. A file belongs to the longest rule
# key that holds it; its own folder is that key (with "*" replaced by the folder's name).
find core platform -type f \( -name '*.h' -o -name '*.cpp' \) 2>/dev/null | sort |
  xargs -r grep -nHE '^\s*#\s*include\s*"(core|platform|relay|apps|tools|tests|bench)/' |
  awk -v rules="$rules" '
    function trim(s) { sub(/^[ \t]+/, "", s); sub(/[ \t]+$/, "", s); return s }
    function under(path, folder) { return path == folder || index(path, folder "/") == 1 }
    BEGIN {
      while ((getline line < rules) > 0) {
        sub(/#.*/, "", line)
        if (trim(line) == "") continue
        colon = index(line, ":")
        if (colon == 0) { print rules ": bad rule: " line; failed = 1; continue }
        key = trim(substr(line, 1, colon - 1))
        keys[++nkeys] = key
        allowed[key] = trim(substr(line, colon + 1))
      }
    }
    {
      # $0 is file:line:#include "x/y.h"
      file = $0; sub(/:.*/, "", file)
      rest = substr($0, length(file) + 2)
      lineno = rest; sub(/:.*/, "", lineno)
      header = rest; sub(/^[^"]*"/, "", header); sub(/".*/, "", header)
      dir = file; sub(/\/[^\/]*$/, "", dir)
      hdir = header; sub(/\/[^\/]*$/, "", hdir)

      best = ""; own = ""
      for (i = 1; i <= nkeys; ++i) {
        k = keys[i]
        if (k ~ /\/\*$/) {
          base = substr(k, 1, length(k) - 2)
          if (index(dir, base "/") != 1) continue
          sub_ = substr(dir, length(base) + 2); sub(/\/.*/, "", sub_)
          candidate = base "/" sub_
        } else {
          if (!under(dir, k)) continue
          candidate = k
        }
        if (length(k) > length(best)) { best = k; own = candidate }
      }
      if (best == "") {
        print file ":" lineno ": folder " dir " has no rule in " rules
        failed = 1
        next
      }
      if (under(hdir, own)) next
      n = split(allowed[best], list, /[ \t]+/)
      ok = 0
      for (j = 1; j <= n; ++j) if (list[j] != "" && under(hdir, list[j])) { ok = 1; break }
      if (!ok) {
        print file ":" lineno ": includes " header " (" own " may include: " (allowed[best] == "" ? "nothing else" : allowed[best]) ")"
        failed = 1
      }
    }
    END { exit failed ? 1 : 0 }
  ' || status=1

if [ $status -ne 0 ]; then
  echo "include layering: FAILED (rules in $rules)"
  exit 1
fi
echo "include layering: ok"
