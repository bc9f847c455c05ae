// Placeholder bodies so dependants link while the transport lands.
#include "http/client.h"

namespace tavro::http {

class Transfer {};

void CancelToken::cancel() { cancelled_.store(true, std::memory_order_release); }
void CancelToken::attach(void* multi) { std::lock_guard lock(mu_); multi_ = multi; }
void CancelToken::detach() { std::lock_guard lock(mu_); multi_ = nullptr; }

std::string Error::display() const { return cause.empty() ? text : text + ": " + cause; }
Error Error::decode(std::string cause) { return Error{Kind::Decode, std::string(kDecodeError), std::move(cause)}; }

Response::Response(std::unique_ptr<Transfer> t) : t_(std::move(t)) {}
Response::Response(Response&&) noexcept = default;
Response& Response::operator=(Response&&) noexcept = default;
Response::~Response() = default;
uint16_t Response::status() const { return 0; }
const Headers& Response::headers() const { static const Headers none; return none; }
std::optional<std::string_view> Response::header(std::string_view) const { return std::nullopt; }
const std::string& Response::url() const { static const std::string none; return none; }
Result<std::string, Error> Response::body() { return err(Error::decode()); }
Result<std::string, Error> Response::text() { return err(Error::decode()); }
Result<std::optional<std::string>, Error> Response::next_line() { return err(Error::decode()); }
void Response::cancel() {}
std::shared_ptr<CancelToken> Response::cancel_token() const { return nullptr; }

Client::Client(ClientOptions options) : options_(std::move(options)) {}
Result<Response, Error> Client::send(Request) const {
  return err(Error{Error::Kind::Builder, std::string(kBuilderError), {}});
}

}  // namespace tavro::http
