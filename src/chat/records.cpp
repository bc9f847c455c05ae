#include "chat/records.h"

namespace tavro::chat {

Result<ThreadPage, std::string> decode_thread_page(std::string_view body) {
  return strict::decode_value(body, record_reader<ThreadPage>());
}

Result<ThreadView, std::string> decode_thread_envelope(std::string_view body) {
  // The thread envelope, alone among the envelopes, may also come as [thread].
  return strict::decode_wrapped(body, record_reader<ThreadView>(), strict::Form::ObjectOrArray);
}

Result<MessagePage, std::string> decode_message_page(std::string_view body) {
  return strict::decode_value(body, record_reader<MessagePage>());
}

Result<ChatCapabilities, std::string> decode_capabilities(std::string_view body) {
  return strict::decode_wrapped(body, record_reader<ChatCapabilities>());
}

}  // namespace tavro::chat
