#include "commands/resource.h"

namespace vorn {

namespace {

ResourceRow show(std::string name, std::string desc, std::string path) {
  return ResourceRow{.group = "billing", .name = std::move(name), .desc = std::move(desc), .method = "GET",
                     .path = std::move(path)};
}

}  // namespace

void registerBillingCommands(Registry& registry) {
  const Param page{"page", false, "Page number"};
  RegisterRows(registry, {
      show("balance", "Show account balance", "/api/billing/balance"),
      show("summary", "Show billing summary", "/api/billing/summary"),
      show("usage", "Show usage breakdown", "/api/billing/usage"),
      {.group = "billing", .name = "invoices", .desc = "List invoices",
       .params = {page, {"status", false, "Filter by status"}}, .method = "GET", .path = "/api/invoices",
       .query = {"page", "status"}, .columns = {"id", "status", "total", "currency", "due_date", "created_at"},
       .meta = true},
      {.group = "billing", .name = "invoice", .desc = "Get invoice details",
       .params = {{"id", true, "Invoice UUID"}}, .method = "GET", .path = "/api/invoices/{id}"},
      {.group = "billing", .name = "payments", .desc = "List payments", .params = {page}, .method = "GET",
       .path = "/api/payments", .query = {"page"},
       .columns = {"id", "amount", "status", "method", "created_at"}, .meta = true},
      show("credits", "Show credit balance", "/api/credits"),
      {.group = "billing", .name = "services", .desc = "List active services", .method = "GET",
       .path = "/api/billing/active-services",
       .columns = {"id", "name", "type", "status", "price", "billing_cycle", "renew_at"}, .meta = true},
  });
}

}  // namespace vorn
