#include "backends/ads/NetworkReachability.h"

#include <ifaddrs.h>
#include <net/if.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace lk {

namespace {

std::set<std::string> UpInterfaces() {
  std::set<std::string> up;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return up;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    const unsigned flags = a->ifa_flags;
    if ((flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK) && a->ifa_name) up.insert(a->ifa_name);
  }
  freeifaddrs(list);
  return up;
}

// Interfaces named in a route table file (the first column of each line after the header).
std::set<std::string> RoutedInterfaces(const char* path, int nameColumn, bool header) {
  std::set<std::string> out;
  std::ifstream in(path);
  std::string line;
  if (header) std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string word;
    for (int i = 0; i <= nameColumn && fields >> word; ++i) {
    }
    if (!word.empty() && word != "lo") out.insert(word);
  }
  return out;
}

}  // namespace

bool MachineHasRoute() {
  const std::set<std::string> up = UpInterfaces();
  if (up.empty()) return false;
  for (const std::string& name : RoutedInterfaces("/proc/net/route", 0, true))
    if (up.count(name)) return true;
  // IPv6 routes: the device is the last (tenth) column.
  for (const std::string& name : RoutedInterfaces("/proc/net/ipv6_route", 9, false))
    if (up.count(name)) return true;
  return false;
}

}  // namespace lk
