#include "channel/Message.h"

std::string composeMessage(int type, const std::string& payload) {
  return std::to_string(type) + ' ' + payload;
}
