#pragma once

#include <cstdint>
#include <string>

// A placeholder catalogue of six products behind the generic store script functions; the
// real coin purchases go through IOSInAppPurchase.
struct StoreProduct
{
    std::string id;
    std::string name;
    std::string description;
    std::string imageFilename;
    std::string priceText;         // with the currency symbol
    std::string fallbackPriceText; // with the currency code, for fonts without the symbol
    float price = 0.0f;
};

namespace StoreUtil
{
constexpr uint32_t NumProducts = 6;

// Fills the table.
void init();
void update();
void shutdown();
// The product at 0 to 5; null for any other index.
StoreProduct* getProduct(int32_t index);
} // namespace StoreUtil
