// Stand-in for the application context that the web-view shell is built from. The real context
// (configuration, identity, access list, embedded interface files) replaces this struct and its
// generator; start-up only relies on `generate_app_context` answering it.
#pragma once

#include <string>

namespace fw {

struct GeneratedContext {
  std::string product_name;
  std::string version;
  std::string identifier;
};

// Builds the context. Runs on the context thread of start-up (8 MiB stack); may throw, which
// start-up treats as a failed context.
GeneratedContext generate_app_context();

}  // namespace fw
