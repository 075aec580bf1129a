// Element lines in the Minor Planet Center's column layouts, made by the tests.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>

namespace ephemtest {

// A minor planet: packed designation (up to 7 characters), H, G, packed epoch ("K2455"),
// M, peri, node, incl (degrees), e, a (au) and the readable designation.
struct TMpcElements {
  std::string Desig = "00001";
  double H = 3.34, G = 0.12;
  std::string Epoch = "K2455";
  double M = 0, Peri = 0, Node = 0, Incl = 0, E = 0, A = 1;
  std::string Readable;
};

inline std::string MpcorbLine(const TMpcElements& e) {
  char buf[512];
  const double n = 0.9856076686 / (e.A * std::sqrt(e.A));
  std::snprintf(buf, sizeof buf,
                "%-7s %5.2f %5.2f %5s %9.5f  %9.5f  %9.5f  %9.5f  %9.7f %11.8f %11.7f  0 MPO123456  1234  12 1801-2024 0.60 M-v 30k MPCLINUX   0000",
                e.Desig.c_str(), e.H, e.G, e.Epoch.c_str(), e.M, e.Peri, e.Node, e.Incl, e.E, n, e.A);
  std::string line = buf;
  line.resize(166, ' ');
  char name[64];
  std::snprintf(name, sizeof name, "%-28s", e.Readable.c_str());
  line += name;
  line += " 20240101";
  return line;
}

// A comet: number (0 for none), orbit type, packed provisional designation, perihelion time,
// q, e, peri, node, incl, g, k and the designation-and-name field.
struct TCometElements {
  int Number = 0;
  char Type = 'C';
  std::string Prov = "K20F030";
  int Year = 2020, Month = 7;
  double Day = 3.6775;
  double Q = 0.294655, E = 0.999170, Peri = 37.2783, Node = 61.0112, Incl = 128.9370;
  double G = 12.0, K = 3.2;
  std::string Name = "C/2020 F3 (NEOWISE)";
};

inline std::string CometLine(const TCometElements& c) {
  char num[16] = "    ";
  if (c.Number > 0) std::snprintf(num, sizeof num, "%04d", c.Number);
  char buf[512];
  std::snprintf(buf, sizeof buf,
                "%4s%c%7s  %4d %02d %7.4f %9.6f  %8.6f  %8.4f  %8.4f  %8.4f  20200704  %4.1f %4.1f  %-56s %9s",
                num, c.Type, c.Prov.c_str(), c.Year, c.Month, c.Day, c.Q, c.E, c.Peri, c.Node, c.Incl, c.G,
                c.K, c.Name.c_str(), "MPC123456");
  return buf;
}

}  // namespace ephemtest
