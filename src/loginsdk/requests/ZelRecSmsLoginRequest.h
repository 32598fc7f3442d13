#pragma once
#include "loginsdk/requests/ZelRequestBody.h"

namespace pw {

// Asks the account service to send a login code to a phone number, and opens
// the window within which the code may be used.
class ZelRecSmsLoginRequest : public ZelRequestBody {
public:
    ZelRecSmsLoginRequest();
    void startRequest() override;
    std::string phone;

private:
    // Reports the outcome to the application, closes the statistics and
    // frees the engine; answered is false for a network failure.
    void reportOutcome(int code, const std::string& text, bool answered);
};

} // namespace pw
