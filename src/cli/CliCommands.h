// The commands of nubila-cli, one function each (CliMain.cpp lists them in its table).
#pragma once

#include <string>
#include <vector>

int CliInfo(const std::vector<std::string>& args);
int CliConvert(const std::vector<std::string>& args);
int CliImages(const std::vector<std::string>& args);
int CliSample(const std::vector<std::string>& args);
int CliRender(const std::vector<std::string>& args);
int CliApply(const std::vector<std::string>& args);
int CliPhotometry(const std::vector<std::string>& args);
int CliStats(const std::vector<std::string>& args);
int CliStars(const std::vector<std::string>& args);
int CliShift(const std::vector<std::string>& args);
int CliFind(const std::vector<std::string>& args);
int CliSetRaDec(const std::vector<std::string>& args);
int CliCombine(const std::vector<std::string>& args);
int CliAlign(const std::vector<std::string>& args);
int CliMpcReport(const std::vector<std::string>& args);
int CliMeasure(const std::vector<std::string>& args);
int CliThumbnail(const std::vector<std::string>& args);
int CliPaths(const std::vector<std::string>& args);
int CliSky(const std::vector<std::string>& args);
int CliSolve(const std::vector<std::string>& args);
int CliOverlay(const std::vector<std::string>& args);
// The help of apply: its operations, from the command table.
std::string CliApplyHelp();
// Its first paragraph alone, without the operations.
std::string CliApplyIntro();
