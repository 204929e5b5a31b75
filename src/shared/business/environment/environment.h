#pragma once

// Install values, language edition, brand resources and the test-backend
// switch of this installation. Install values are read once per process;
// the language edition on every call. Any thread.

#include <string>

namespace shared::environment {

bool isGlobalLanguage();
void setGlobalLanguage(bool global);
int getLanguageOption();
void setLanguageOption(unsigned option);

std::string brandLogoResource();
std::string aboutLogoResource();
std::string upgradeLogoResource();

std::string getInstallChannel();
std::string getLastInstallChannel();
bool isReportTestEnvironment();
bool isOpsChannel(const std::string& channel);
int getSoftwareVersionType();
std::string getChannelOverride();

// True when this program talks to the backend's test environment:
// TEST_SERVER_IP is set, or the desktop user's configuration directory
// holds "Hollin/orvo/test_environment". Evaluated on every call; in a
// session process started by the service it briefly runs a thread with the
// desktop user's identity.
bool isTestEnvironment();

}  // namespace shared::environment
