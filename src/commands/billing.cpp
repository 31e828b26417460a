#include "commands/resource.h"

namespace vorn {

void RegisterBillingCommands(Registry& registry) {
  RegisterRows(registry, {
      {Shape::Get, "billing", "balance", "Show account balance", {}, "/api/billing/balance"},
      {Shape::Get, "billing", "summary", "Show billing summary", {}, "/api/billing/summary"},
      {Shape::Get, "billing", "usage", "Show usage breakdown", {}, "/api/billing/usage"},
      {Shape::List, "billing", "invoices", "List invoices", {kPage, {"status", false, "Filter by status"}},
       "/api/invoices", {"id", "status", "total", "currency", "due_date", "created_at"}},
      {Shape::Get, "billing", "invoice", "Get invoice details", {{"id", true, "Invoice UUID", ValueSource{"billing", "invoices", "number"}}}, "/api/invoices/{id}"},
      {Shape::List, "billing", "payments", "List payments", {kPage}, "/api/payments",
       {"id", "amount", "status", "method", "created_at"}},
      {Shape::Get, "billing", "credits", "Show credit balance", {}, "/api/credits"},
      {Shape::List, "billing", "services", "List active services", {}, "/api/billing/active-services",
       {"id", "name", "type", "status", "price", "billing_cycle", "renew_at"}},
  });
}

}  // namespace vorn
