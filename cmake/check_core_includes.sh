#!/usr/bin/env bash
# The portable core includes no platform header and no platform code.
root=${1:-.}
bad=$(grep -rnE '#\s*include\s*[<"](windows\.h|winsock2?\.h|ws2tcpip\.h|wininet\.h|unistd\.h|pthread\.h|fcntl\.h|poll\.h|netdb\.h|dlfcn\.h|sys/[a-z_]+\.h|arpa/[a-z_]+\.h|netinet/[a-z_]+\.h|platform/)' "$root/core" || true)
if [ -n "$bad" ]; then
  echo "core includes platform headers:"; echo "$bad"; exit 1
fi
echo "core include rule: ok"
